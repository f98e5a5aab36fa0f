# telnet-host: a loopback telnet server with a program behind it.
add_executable(telnet-host ${CMAKE_CURRENT_LIST_DIR}/telnet_host.cpp)
target_compile_options(telnet-host PRIVATE ${TVX_WARNINGS})
target_link_libraries(telnet-host PRIVATE tvx_vmodem util)
