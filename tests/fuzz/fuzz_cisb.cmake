# CompuServe B+ sessions and IND$FILE downloads fed a hostile host's bytes.
tvx_fuzz(fuzz_cisb_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_cisb_session.cpp DEPS tvx_cisb SECONDS 20)
tvx_fuzz(fuzz_indfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_indfile.cpp DEPS tvx_indfile SECONDS 20)
