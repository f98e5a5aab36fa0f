# ZMODEM: the link layer (frames, subpackets, escaping, CRCs), the receiver
# and the sender.
tvx_library(tvx_zmodem SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/zmodem_frames.cpp
  DEPS tvx_transfer tvx_base)
