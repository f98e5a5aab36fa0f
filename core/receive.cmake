# The receive thread, the feed protocol and the state it shares with script
# waits and the dialer's line mode.
tvx_library(tvx_receive SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/receive_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rx_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trigger_detector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script_wait.cpp
  DEPS tvx_port tvx_outputs tvx_base)
