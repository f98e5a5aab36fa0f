# The cell grid with its scrollback, the TTY character writer and the SGR
# colour rules.
tvx_library(tvx_terminal_grid SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/grid.cpp
  DEPS tvx_base)
