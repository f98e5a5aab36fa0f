tvx_fuzz(fuzz_ansi SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ansi.cpp DEPS tvx_ansi SECONDS 20)
