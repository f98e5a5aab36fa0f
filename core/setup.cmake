# The setup file, its window positions, the user profile and the exit question.
tvx_library(tvx_setup SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/profile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download_folder.cpp
  DEPS tvx_base)
