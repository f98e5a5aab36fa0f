# The transfer framework, the block checks (CRCs) and the XMODEM, YMODEM and
# ASCII engines.
tvx_library(tvx_transfer SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/crc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transfer_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xmodem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ymodem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ascii.cpp
  DEPS tvx_outputs tvx_base)
