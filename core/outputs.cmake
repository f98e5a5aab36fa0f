# The capture file, the session log and the printer outputs.
tvx_library(tvx_outputs SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/session_outputs.cpp
  DEPS tvx_setup tvx_base)
