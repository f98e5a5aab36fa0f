# ZMODEM through the virtual modem over loopback telnet, next to a pty pair.
tvx_benchmark(vmodem_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/vmodem_bench.cpp DEPS tvx_vmodem)
add_dependencies(vmodem_bench telnet-host)
target_compile_definitions(vmodem_bench PRIVATE TVX_TELNET_HOST="$<TARGET_FILE:telnet-host>")
