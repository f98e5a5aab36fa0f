# ZMODEM: the link layer (frames, subpackets, escaping, CRCs), the receiver,
# the sender, and their place in the transfer threads.
tvx_library(tvx_zmodem SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/zmodem_frames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zmodem_receive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zmodem_send.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zmodem_auto.cpp
  DEPS tvx_transfer tvx_base)
