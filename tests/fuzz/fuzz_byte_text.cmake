# Hex and escaped text as the send-bytes line and the monitor's search read it.
tvx_fuzz(fuzz_byte_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_byte_text.cpp DEPS tvx_base SECONDS 20)
