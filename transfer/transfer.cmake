# The transfer framework (the protocol table, the request, statistics,
# progress, names, the line guards, the threads, file lists) and the
# XMODEM, YMODEM and ASCII engines, and the block checks (CRCs).
tvx_library(tvx_transfer SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/crc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocols.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/byte_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_mode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/threads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xmodem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ymodem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ascii.cpp
  DEPS tvx_outputs tvx_port tvx_base)

