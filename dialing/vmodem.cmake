# VMODEM: the virtual Hayes modem that dials telnet systems over TCP.
find_library(TVX_LIBTELNET telnet REQUIRED)
tvx_library(tvx_vmodem SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/vmodem/hayes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vmodem/telnet_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vmodem/virtual_modem.cpp
  DEPS tvx_port tvx_base ${TVX_LIBTELNET})
