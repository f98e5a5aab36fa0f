# The receive loop fed arbitrary bytes in arbitrary read boundaries.
tvx_fuzz(fuzz_receive SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_receive.cpp DEPS tvx_receive SECONDS 20)
