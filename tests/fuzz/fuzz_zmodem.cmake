# ZMODEM headers and subpackets, and the whole receiver, fed a hostile
# sender's bytes in arbitrary read boundaries.
tvx_fuzz(fuzz_zmodem_frames SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_zmodem_frames.cpp DEPS tvx_zmodem SECONDS 20)
tvx_fuzz(fuzz_zmodem_receive SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_zmodem_receive.cpp DEPS tvx_zmodem SECONDS 20)
