# The phone file loader, the virtual modem's AT command engine and its
# telnet decoder, on arbitrary bytes.
tvx_fuzz(fuzz_phone_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_phone_file.cpp DEPS tvx_dialing SECONDS 15)
tvx_fuzz(fuzz_hayes SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_hayes.cpp DEPS tvx_vmodem SECONDS 15)
tvx_fuzz(fuzz_telnet SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_telnet.cpp DEPS tvx_vmodem SECONDS 15)
