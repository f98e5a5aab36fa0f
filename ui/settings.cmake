# The settings dialogs of the Options menu, over the setup record.
set(_tvx_settings_dir ${CMAKE_CURRENT_LIST_DIR}/settings)
add_library(tvx_ui_settings STATIC
  ${_tvx_settings_dir}/setting_text.cpp ${_tvx_settings_dir}/setting_text.h
  ${_tvx_settings_dir}/settings_dialog.cpp ${_tvx_settings_dir}/settings_dialog.h
  ${_tvx_settings_dir}/status_line_setup_dialog.cpp ${_tvx_settings_dir}/status_line_setup_dialog.h
  ${_tvx_settings_dir}/port_setup_dialog.cpp ${_tvx_settings_dir}/port_setup_dialog.h
  ${_tvx_settings_dir}/device_combo.cpp ${_tvx_settings_dir}/device_combo.h
  ${_tvx_settings_dir}/line_times_dialog.cpp ${_tvx_settings_dir}/line_times_dialog.h
  ${_tvx_settings_dir}/modem_setup_dialog.cpp ${_tvx_settings_dir}/modem_setup_dialog.h
  ${_tvx_settings_dir}/protocol_setup_dialog.cpp ${_tvx_settings_dir}/protocol_setup_dialog.h
  ${_tvx_settings_dir}/paths_setup_dialog.cpp ${_tvx_settings_dir}/paths_setup_dialog.h
  ${_tvx_settings_dir}/screen_setup_dialog.cpp ${_tvx_settings_dir}/screen_setup_dialog.h
  ${_tvx_settings_dir}/terminal_setup_dialog.cpp ${_tvx_settings_dir}/terminal_setup_dialog.h
  ${_tvx_settings_dir}/keyboard_macros_dialog.cpp ${_tvx_settings_dir}/keyboard_macros_dialog.h)
target_include_directories(tvx_ui_settings PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(tvx_ui_settings PRIVATE ${TVX_WARNINGS})
target_link_libraries(tvx_ui_settings PUBLIC tvx_ui_core tvx_receive tvx_devices tvx_port tvx_setup tvx_terminal_grid tvx_base Qt6::Widgets)
