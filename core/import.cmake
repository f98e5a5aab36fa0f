# The file import thread of the File Import command.
tvx_library(tvx_import SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/import_thread.cpp
  DEPS tvx_base)
