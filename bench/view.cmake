# The whole program's CPU share under a paced stream of colourful ANSI text.
tvx_benchmark(bench_view_cpu SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_cpu_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/talvex_process.cpp ${CMAKE_CURRENT_LIST_DIR}/view_xvfb.cpp DEPS tvx_program_home tvx_setup util)
