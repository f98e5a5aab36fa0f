# libRxTvx32.so: the REXX function library that scripts run by the program
# load into Regina. It links nothing of the program: the request wire format
# is repeated in rexx_wire.h.
find_library(TVX_REGINA_LIB regina)
find_path(TVX_REGINA_INCLUDE rexxsaa.h)
if(TVX_REGINA_LIB AND TVX_REGINA_INCLUDE)
  add_library(RxTvx32 SHARED
    ${CMAKE_CURRENT_LIST_DIR}/rxtvx32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rexx_args.cpp
    ${CMAKE_CURRENT_LIST_DIR}/line_io.cpp
    ${CMAKE_CURRENT_LIST_DIR}/port_functions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/request_functions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/remote_shell.cpp)
  target_include_directories(RxTvx32 PRIVATE ${TVX_REGINA_INCLUDE} ${PROJECT_SOURCE_DIR})
  target_compile_options(RxTvx32 PRIVATE ${TVX_WARNINGS} -fvisibility=hidden)
  target_link_libraries(RxTvx32 PRIVATE ${TVX_REGINA_LIB})
  target_link_options(RxTvx32 PRIVATE -Wl,--no-undefined)
  # The file name Regina looks for ("libRxTvx32.so"), placed where the
  # program finds it from its own path: <build>/rexxlib, or
  # <prefix>/lib/talvex32 after installation.
  set_target_properties(RxTvx32 PROPERTIES OUTPUT_NAME RxTvx32 PREFIX lib NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/rexxlib)
  include(GNUInstallDirs)
  install(TARGETS RxTvx32 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/talvex32)
endif()
