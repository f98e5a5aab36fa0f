# Every engine library fills its rows of the protocol table from one place,
# so this library sits above all of them.
tvx_library(tvx_engines SOURCES ${CMAKE_CURRENT_LIST_DIR}/engines.cpp DEPS tvx_zmodem tvx_kermit tvx_cisb tvx_indfile tvx_transfer)
