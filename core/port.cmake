# The serial port layer: the program's open device, its configuration and
# the composite port operations.
tvx_library(tvx_port SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/virtual_device.cpp
  DEPS tvx_base)
