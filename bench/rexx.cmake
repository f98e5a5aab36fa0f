# REXX request round trip and WAIT_FOR latency through Regina and libRxTvx32.so.
tvx_benchmark(rexx_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/rexx_bench.cpp DEPS tvx_rexx_host tvx_emulation)
if(TARGET RxTvx32)
  add_dependencies(rexx_bench RxTvx32)
endif()
