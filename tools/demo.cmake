# demo-host: a friendly remote system on a pty pair for `make demo`.
add_library(tvx_program_home STATIC ${CMAKE_CURRENT_LIST_DIR}/program_home.cpp)
target_compile_options(tvx_program_home PRIVATE ${TVX_WARNINGS})
target_link_libraries(tvx_program_home PUBLIC tvx_setup)
add_executable(demo-host ${CMAKE_CURRENT_LIST_DIR}/demo_host.cpp)
target_compile_options(demo-host PRIVATE ${TVX_WARNINGS})
target_link_libraries(demo-host PRIVATE tvx_program_home tvx_dialing tvx_setup tvx_base util)
add_dependencies(demo-host telnet-host)
