# The automatic ZMODEM download through the real program against sz -> rz.
tvx_benchmark(bench_autodl SOURCES ${CMAKE_CURRENT_LIST_DIR}/autodl_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/talvex_process.cpp DEPS tvx_program_home tvx_setup util)
