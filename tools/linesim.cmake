# The line simulator: a library for tests and benchmarks, and the program.
tvx_library(tvx_linesim SOURCES ${CMAKE_CURRENT_LIST_DIR}/linesim.cpp DEPS util)
add_executable(linesim ${CMAKE_CURRENT_LIST_DIR}/linesim_main.cpp)
target_link_libraries(linesim PRIVATE tvx_linesim)
