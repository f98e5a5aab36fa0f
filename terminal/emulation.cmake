# Per-chunk dispatch to the TTY writer, the ANSI or the VT interpreter, and
# the terminal-type switch.
tvx_library(tvx_emulation SOURCES ${CMAKE_CURRENT_LIST_DIR}/emulation.cpp DEPS tvx_vt tvx_ansi)
