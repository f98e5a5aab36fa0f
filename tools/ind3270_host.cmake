# The IND$FILE host behind a 3270 converter: a library for tests and
# benchmarks, and the program.
tvx_library(tvx_ind3270_host SOURCES ${CMAKE_CURRENT_LIST_DIR}/ind3270_host.cpp)
add_executable(ind3270_host ${CMAKE_CURRENT_LIST_DIR}/ind3270_host_main.cpp)
target_link_libraries(ind3270_host PRIVATE tvx_ind3270_host)
