# The terminal view: the Qt window onto the cell grid, its painting, scroll
# bars, selection, clipboard, drops and keys.
add_library(tvx_ui_view STATIC
  ${CMAKE_CURRENT_LIST_DIR}/terminal_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/primary_selection.cpp ${CMAKE_CURRENT_LIST_DIR}/primary_selection.h
  ${CMAKE_CURRENT_LIST_DIR}/terminal_view.h
  ${CMAKE_CURRENT_LIST_DIR}/view_painter.cpp ${CMAKE_CURRENT_LIST_DIR}/view_painter.h
  ${CMAKE_CURRENT_LIST_DIR}/view_selection.cpp ${CMAKE_CURRENT_LIST_DIR}/view_selection.h
  ${CMAKE_CURRENT_LIST_DIR}/view_drop.cpp ${CMAKE_CURRENT_LIST_DIR}/view_drop.h
  ${CMAKE_CURRENT_LIST_DIR}/frame_commands.cpp ${CMAKE_CURRENT_LIST_DIR}/frame_commands.h
  ${CMAKE_CURRENT_LIST_DIR}/view_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_glyphs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_cell_images.cpp ${CMAKE_CURRENT_LIST_DIR}/view_cell_images.h
  ${CMAKE_CURRENT_LIST_DIR}/view_screen_image.cpp ${CMAKE_CURRENT_LIST_DIR}/view_screen_image.h
  ${CMAKE_CURRENT_LIST_DIR}/paste_thread.cpp)
target_include_directories(tvx_ui_view PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(tvx_ui_view PRIVATE ${TVX_WARNINGS})
target_link_libraries(tvx_ui_view PUBLIC
  tvx_terminal_grid tvx_keys tvx_ui_keys tvx_ui_core tvx_ui_transfer tvx_script_generator tvx_port tvx_transfer tvx_base Qt6::Widgets)
