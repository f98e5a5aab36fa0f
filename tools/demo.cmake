# demo-host: a friendly remote system on a pty pair for `make demo`.
add_executable(demo-host ${CMAKE_CURRENT_LIST_DIR}/demo_host.cpp)
target_compile_options(demo-host PRIVATE ${TVX_WARNINGS})
target_link_libraries(demo-host PRIVATE tvx_setup tvx_base util)
