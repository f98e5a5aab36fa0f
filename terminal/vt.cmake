# The VT100/VT220 interpreter over the cell grid.
tvx_library(tvx_vt SOURCES ${CMAKE_CURRENT_LIST_DIR}/vt.cpp DEPS tvx_terminal_grid)
