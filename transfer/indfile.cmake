# IND$FILE: the screen decoder and the download engine.
tvx_library(tvx_indfile SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/indfile_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/indfile.cpp
  DEPS tvx_transfer tvx_base)
