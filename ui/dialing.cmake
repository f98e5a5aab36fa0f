# The dialing dialogs: the Dialing Directory with Add/Change Name and Dial
# Info, the Dialing Directory Setup, and the Dialing dialog of the dialer.
add_library(tvx_ui_dialing STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dialing/directory_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/dialing/directory_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/dialing/setup_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/dialing/setup_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/dialing/dialing_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/dialing/dialing_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/dialing/dialer_scroll_bar.cpp ${CMAKE_CURRENT_LIST_DIR}/dialing/dialer_scroll_bar.h)
target_include_directories(tvx_ui_dialing PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(tvx_ui_dialing PRIVATE ${TVX_WARNINGS})
target_link_libraries(tvx_ui_dialing PUBLIC tvx_ui_settings tvx_ui_transfer tvx_ui_core tvx_dialing tvx_receive tvx_port tvx_setup Qt6::Widgets)
