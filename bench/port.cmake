# Port layer against plain read/write, and the receive path against cat.
tvx_benchmark(bench_port SOURCES ${CMAKE_CURRENT_LIST_DIR}/port_bench.cpp DEPS tvx_port)
tvx_benchmark(bench_receive SOURCES ${CMAKE_CURRENT_LIST_DIR}/receive_bench.cpp
              DEPS tvx_receive tvx_terminal_grid)
