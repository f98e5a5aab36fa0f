# The XMODEM and YMODEM receivers fed a hostile sender's bytes.
tvx_fuzz(fuzz_xymodem_receive SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_xymodem_receive.cpp DEPS tvx_transfer SECONDS 20)
