# The shared base every module stands on: the setup record, events, the
# receive thread's pause, the message interface, the serial-port interface with its tty implementation, and
# the clock.
tvx_library(tvx_base SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/setup_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/charset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reader_pause.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/push_back_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_tap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/byte_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tty_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/any_rate.cpp)
