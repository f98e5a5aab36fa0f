# The REXX request handler reading hostile request bytes from a script.
tvx_fuzz(fuzz_rexx_requests SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_rexx_requests.cpp DEPS tvx_rexx_host SECONDS 20)
