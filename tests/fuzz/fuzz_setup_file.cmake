# The setup file and the profile file read from arbitrary bytes.
tvx_fuzz(fuzz_setup_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_setup_file.cpp DEPS tvx_setup SECONDS 20)
