# modem-sim: a scripted Hayes modem on a pty, for the dialer's tests.
tvx_library(tvx_modem_sim SOURCES ${CMAKE_CURRENT_LIST_DIR}/modem_sim.cpp DEPS Threads::Threads)
add_executable(modem-sim ${CMAKE_CURRENT_LIST_DIR}/modem_sim_main.cpp)
target_link_libraries(modem-sim PRIVATE tvx_modem_sim)
