# The ANSI emulation: escape sequences of bulletin-board hosts over the grid.
tvx_library(tvx_ansi SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ansi.cpp
  DEPS tvx_terminal_grid)
