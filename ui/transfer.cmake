# The transfer dialogs and commands on top of the headless transfer threads.
add_library(tvx_ui_transfer STATIC ${CMAKE_CURRENT_LIST_DIR}/transfer_ui.cpp ${CMAKE_CURRENT_LIST_DIR}/transfer_ui.h
            ${CMAKE_CURRENT_LIST_DIR}/indfile_dialog.cpp ${CMAKE_CURRENT_LIST_DIR}/indfile_dialog.h)
target_include_directories(tvx_ui_transfer PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(tvx_ui_transfer PRIVATE ${TVX_WARNINGS})
target_link_libraries(tvx_ui_transfer PUBLIC tvx_ui_core tvx_transfer tvx_setup Qt6::Widgets)
