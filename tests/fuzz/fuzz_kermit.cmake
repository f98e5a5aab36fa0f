# The Kermit receiver fed a hostile sender's bytes: raw, or as well-formed
# packets of arbitrary types, sequence numbers and data.
tvx_fuzz(fuzz_kermit_receive SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_kermit_receive.cpp DEPS tvx_kermit SECONDS 20)
