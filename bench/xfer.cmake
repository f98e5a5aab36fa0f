# XMODEM, YMODEM and YMODEM-G throughput through the line simulator, ours and lrzsz's.
tvx_benchmark(xfer_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/xfer_bench.cpp DEPS tvx_transfer tvx_linesim)
