# The setup file, its window positions, the user profile and the exit question.
tvx_library(tvx_setup SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/profile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup_file.cpp
  DEPS tvx_base)
