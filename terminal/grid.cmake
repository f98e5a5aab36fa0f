# The screen model (the cell grid with its scrollback, the TTY character
# writer and the SGR colour rules) and the view's window onto it.
tvx_library(tvx_terminal_grid SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/grid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/viewport.cpp
  DEPS tvx_base)
