# The help window, its pages' folder and the application-wide F1 and Help
# button hook.
add_library(tvx_ui_help STATIC
  ${CMAKE_CURRENT_LIST_DIR}/help/help_pages.cpp ${CMAKE_CURRENT_LIST_DIR}/help/help_pages.h
  ${CMAKE_CURRENT_LIST_DIR}/help/help_browser.cpp ${CMAKE_CURRENT_LIST_DIR}/help/help_browser.h
  ${CMAKE_CURRENT_LIST_DIR}/help/help_hook.cpp ${CMAKE_CURRENT_LIST_DIR}/help/help_hook.h)
target_include_directories(tvx_ui_help PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(tvx_ui_help PRIVATE ${TVX_WARNINGS})
target_compile_definitions(tvx_ui_help PRIVATE TVX_SOURCE_HELP_DIR="${PROJECT_SOURCE_DIR}/help")
target_link_libraries(tvx_ui_help PUBLIC tvx_ui_core Qt6::Widgets)
