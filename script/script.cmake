# The internal script interpreter, its line parser, the script state and
# hooks, and the option keywords that scripts change settings with.
tvx_library(tvx_script SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/script_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/apply_option.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interpreter.cpp
  DEPS tvx_receive tvx_port tvx_outputs tvx_setup tvx_base)
