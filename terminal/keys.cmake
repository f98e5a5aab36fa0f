# Key translation: key messages to port bytes, commands and macros.
tvx_library(tvx_keys SOURCES ${CMAKE_CURRENT_LIST_DIR}/keys.cpp DEPS tvx_base)
