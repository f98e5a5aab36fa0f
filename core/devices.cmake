# The serial devices that are there (/dev/serial/by-id, ttyUSB, ttyACM,
# ttyS with a UART, VMODEM) with what sysfs tells about them.
tvx_library(tvx_devices SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/device_list.cpp)
