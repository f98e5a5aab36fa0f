# ZMODEM against lrzsz: unthrottled over a pty pair, and at 115200 bit/s
# through the line simulator.
tvx_benchmark(bench_zmodem SOURCES ${CMAKE_CURRENT_LIST_DIR}/zmodem_bench.cpp DEPS tvx_zmodem tvx_linesim)
