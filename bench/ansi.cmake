# ANSI interpreter and TTY writer throughput against libvterm.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(TVX_ANSI_BENCH_VTERM QUIET IMPORTED_TARGET vterm)
endif()
if(TVX_ANSI_BENCH_VTERM_FOUND)
  tvx_benchmark(bench_ansi SOURCES ${CMAKE_CURRENT_LIST_DIR}/ansi_bench.cpp
                DEPS tvx_ansi PkgConfig::TVX_ANSI_BENCH_VTERM)
endif()
