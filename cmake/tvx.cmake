# Helpers shared by every folder. Each folder's CMakeLists.txt includes all
# *.cmake fragments beside it, so a module brings its own targets without
# touching a shared list.

set(TVX_WARNINGS -Wall -Wextra -Wno-unused-parameter)

if(TVX_FUZZ)
  set(TVX_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${TVX_SAN_FLAGS} -fsanitize=fuzzer-no-link)
  add_link_options(${TVX_SAN_FLAGS})
endif()

macro(tvx_include_fragments)
  file(GLOB _tvx_frags CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _tvx_frags)
  foreach(_f IN LISTS _tvx_frags)
    include(${_f})
  endforeach()
endmacro()

# tvx_library(name SOURCES a.cpp ... [DEPS lib ...])
# A static library of headless code; include paths are relative to the
# repository root ("core/event.h").
function(tvx_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TVX_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY TVX_HEADLESS_LIBS ${name})
endfunction()

# tvx_test(name SOURCES ... [DEPS ...] [LABELS unit|peer|ui|slow] [ENV k=v ...] [TIMEOUT s])
# A GoogleTest executable; every TEST becomes its own ctest entry.
function(tvx_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${TVX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} tvx_testkit GTest::gtest GTest::gtest_main)
  # gtest_discover_tests' generated script splits a list-valued ENVIRONMENT
  # property, so the environment is set by running each test (and the
  # discovery) through `cmake -E env`.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;TVX_SOURCE_DIR=${PROJECT_SOURCE_DIR};TVX_BINARY_DIR=${PROJECT_BINARY_DIR};${A_ENV}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT})
endfunction()

# tvx_fuzz(name SOURCES ... [DEPS ...] [SECONDS n])
# A libFuzzer target (only in the TVX_FUZZ build); ctest runs it for a short,
# fixed time with a fixed seed.
function(tvx_fuzz name)
  cmake_parse_arguments(A "" "SECONDS" "SOURCES;DEPS" ${ARGN})
  if(NOT TVX_FUZZ)
    return()
  endif()
  if(NOT A_SECONDS)
    set(A_SECONDS 20)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
  add_test(NAME ${name}
           COMMAND ${name} -seed=1 -max_total_time=${A_SECONDS} -rss_limit_mb=2048
                   -timeout=10 ${corpus} ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

find_package(Threads REQUIRED)
include(GoogleTest OPTIONAL)

# tvx_benchmark(name SOURCES ... [DEPS ...])
# A benchmark program run by `make bench`; it prints our figure, the peer's
# figure measured in the same run, and their ratio.
function(tvx_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${TVX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} tvx_testkit)
  set_property(GLOBAL APPEND PROPERTY TVX_BENCHMARKS ${name})
endfunction()
