# Kermit, one piece a file: packets on the wire, the quoting of data fields,
# the Send-Init exchange, the session both directions share, the sender,
# the receiver, and their place in the transfer threads.
tvx_library(tvx_kermit SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/kermit_packet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kermit_quoting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kermit_init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kermit_attributes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kermit_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kermit_send.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kermit_receive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kermit.cpp
  DEPS tvx_transfer tvx_port tvx_base)
