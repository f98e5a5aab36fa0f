# The VT100/VT220 interpreter fed arbitrary bytes.
tvx_fuzz(fuzz_vt SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_vt.cpp DEPS tvx_vt SECONDS 20)
