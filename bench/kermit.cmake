# Kermit at 115200 bit/s through the line simulator: ours against C-Kermit
# and gkermit, next to C-Kermit <-> C-Kermit and gkermit <-> gkermit.
tvx_benchmark(bench_kermit SOURCES ${CMAKE_CURRENT_LIST_DIR}/kermit_bench.cpp DEPS tvx_kermit tvx_linesim)
