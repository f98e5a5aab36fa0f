# The CompuServe B+ host simulator: a library for tests and benchmarks, and
# the program.
tvx_library(tvx_bplus_host SOURCES ${CMAKE_CURRENT_LIST_DIR}/bplus_host.cpp)
add_executable(bplus_host ${CMAKE_CURRENT_LIST_DIR}/bplus_host_main.cpp)
target_link_libraries(bplus_host PRIVATE tvx_bplus_host)
