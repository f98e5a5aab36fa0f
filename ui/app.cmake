# The program: main window, menus, status line, the feature controllers
# around the main window, the Device Open Error dialog,
# start-up and shutdown, and the talvex32 executable.
add_library(tvx_ui_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/menu_table.cpp ${CMAKE_CURRENT_LIST_DIR}/menu_table.h
  ${CMAKE_CURRENT_LIST_DIR}/status_line.cpp ${CMAKE_CURRENT_LIST_DIR}/status_line.h
  ${CMAKE_CURRENT_LIST_DIR}/status_drop.cpp ${CMAKE_CURRENT_LIST_DIR}/status_drop.h
  ${CMAKE_CURRENT_LIST_DIR}/device_open_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/device_open_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp ${CMAKE_CURRENT_LIST_DIR}/main_window.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/feature_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/controllers.cpp ${CMAKE_CURRENT_LIST_DIR}/controllers/controllers.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/output_controller.cpp ${CMAKE_CURRENT_LIST_DIR}/controllers/output_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/transfer_controller.cpp ${CMAKE_CURRENT_LIST_DIR}/controllers/transfer_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/terminal_controller.cpp ${CMAKE_CURRENT_LIST_DIR}/controllers/terminal_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/line_controller.cpp ${CMAKE_CURRENT_LIST_DIR}/controllers/line_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/modem_lines_controller.cpp ${CMAKE_CURRENT_LIST_DIR}/controllers/modem_lines_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/dialing_controller.cpp ${CMAKE_CURRENT_LIST_DIR}/controllers/dialing_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/script_controller.cpp ${CMAKE_CURRENT_LIST_DIR}/controllers/script_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/app_controller.cpp ${CMAKE_CURRENT_LIST_DIR}/controllers/app_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/rexx_controller.cpp ${CMAKE_CURRENT_LIST_DIR}/controllers/rexx_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/generator_controller.cpp ${CMAKE_CURRENT_LIST_DIR}/controllers/generator_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/help_controller.cpp ${CMAKE_CURRENT_LIST_DIR}/controllers/help_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/settings_controller.cpp ${CMAKE_CURRENT_LIST_DIR}/controllers/settings_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/monitor_controller.cpp ${CMAKE_CURRENT_LIST_DIR}/controllers/monitor_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/script_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/script_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/script_launch.cpp ${CMAKE_CURRENT_LIST_DIR}/script_launch.h
  ${CMAKE_CURRENT_LIST_DIR}/program.cpp ${CMAKE_CURRENT_LIST_DIR}/program.h)
target_include_directories(tvx_ui_app PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(tvx_ui_app PRIVATE ${TVX_WARNINGS})
target_link_libraries(tvx_ui_app PUBLIC tvx_ui_monitor tvx_ui_settings tvx_devices tvx_script tvx_rexx_host tvx_script_generator tvx_ui_view tvx_ui_dialing tvx_vmodem tvx_ui_transfer tvx_engines tvx_ui_core tvx_receive tvx_emulation tvx_setup tvx_outputs
                      tvx_port tvx_terminal_grid tvx_keys tvx_import tvx_base tvx_ui_help Qt6::Widgets)
target_compile_definitions(tvx_ui_app PUBLIC TVX_VERSION="${PROJECT_VERSION}")

add_executable(talvex32 ${CMAKE_CURRENT_LIST_DIR}/main.cpp ${CMAKE_CURRENT_LIST_DIR}/talvex32.qrc)
target_compile_options(talvex32 PRIVATE ${TVX_WARNINGS})
target_link_libraries(talvex32 PRIVATE tvx_ui_app)

