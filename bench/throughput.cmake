# Terminal throughput through the real program against xterm and st.
tvx_benchmark(bench_throughput SOURCES ${CMAKE_CURRENT_LIST_DIR}/throughput_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/talvex_process.cpp ${CMAKE_CURRENT_LIST_DIR}/view_xvfb.cpp DEPS tvx_program_home tvx_setup util)
