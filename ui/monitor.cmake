# The line monitor window, the send-bytes line and the Capture/Log settings.
add_library(tvx_ui_monitor STATIC
  ${CMAKE_CURRENT_LIST_DIR}/line_monitor.cpp ${CMAKE_CURRENT_LIST_DIR}/line_monitor.h
  ${CMAKE_CURRENT_LIST_DIR}/send_bytes.cpp ${CMAKE_CURRENT_LIST_DIR}/send_bytes.h
  ${CMAKE_CURRENT_LIST_DIR}/capture_log_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/capture_log_dialog.h)
target_include_directories(tvx_ui_monitor PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(tvx_ui_monitor PRIVATE ${TVX_WARNINGS})
target_link_libraries(tvx_ui_monitor PUBLIC tvx_ui_core tvx_port tvx_outputs tvx_setup tvx_base Qt6::Widgets)
