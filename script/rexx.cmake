# The REXX script host (launch, pipes, output reader, request handler).
tvx_library(tvx_rexx_host SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/rexx_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rexx_host.cpp
  DEPS tvx_script tvx_receive tvx_transfer tvx_outputs tvx_base)
