# Hostile script text: the line parser and the option keywords.
tvx_fuzz(fuzz_script SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_script.cpp DEPS tvx_script SECONDS 20)
