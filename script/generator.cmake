# The script generator (recording sessions as scripts).
tvx_library(tvx_script_generator SOURCES ${CMAKE_CURRENT_LIST_DIR}/generator.cpp DEPS tvx_receive tvx_base)
