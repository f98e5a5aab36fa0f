# The phone file and table, the dial queue, modem result lines and the
# dialer's state machine.
tvx_library(tvx_dialing SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/phone_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/phone_book.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modem_result.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dial_hooks.cpp
  DEPS tvx_transfer tvx_receive tvx_base)
