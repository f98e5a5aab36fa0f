# B+ and IND$FILE throughput at 115200 bit/s through the line simulator,
# against the host simulators, beside ZMODEM's in the same run.
tvx_benchmark(bench_cisb SOURCES ${CMAKE_CURRENT_LIST_DIR}/cisb_bench.cpp
              DEPS tvx_cisb tvx_indfile tvx_zmodem tvx_bplus_host tvx_ind3270_host tvx_linesim)
