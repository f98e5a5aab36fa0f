# VT100/VT220 interpreter throughput against libvterm.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(TVX_VT_BENCH_VTERM QUIET IMPORTED_TARGET vterm)
endif()
if(TVX_VT_BENCH_VTERM_FOUND)
  tvx_benchmark(bench_vt SOURCES ${CMAKE_CURRENT_LIST_DIR}/vt_bench.cpp
                DEPS tvx_vt PkgConfig::TVX_VT_BENCH_VTERM)
endif()
