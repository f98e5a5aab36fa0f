# ZMODEM, one layer a file: the link (ZLink, frame types, special bytes),
# escaping (ZDLE, run-length encoding), headers, data subpackets, the
# session pieces the two ends share, the receiver, the sender, and their
# place in the transfer threads (engines, automatic download).
tvx_library(tvx_zmodem SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/zmodem_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zmodem_escape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zmodem_headers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zmodem_subpackets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zmodem_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zmodem_receive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zmodem_send.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zmodem_auto.cpp
  DEPS tvx_transfer tvx_base)
