# Qt key events to the key messages of the headless key translators.
add_library(tvx_ui_keys STATIC ${CMAKE_CURRENT_LIST_DIR}/key_adapter.cpp ${CMAKE_CURRENT_LIST_DIR}/key_adapter.h)
target_include_directories(tvx_ui_keys PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(tvx_ui_keys PRIVATE ${TVX_WARNINGS})
target_link_libraries(tvx_ui_keys PUBLIC tvx_keys Qt6::Gui)
