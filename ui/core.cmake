# The user interface's shared core: the message sink that carries posts from
# headless code to windows on the UI thread, the shared questions and
# notices and the set-up every dialog shares.
add_library(tvx_ui_core STATIC ${CMAKE_CURRENT_LIST_DIR}/message_sink.cpp ${CMAKE_CURRENT_LIST_DIR}/message_sink.h
  ${CMAKE_CURRENT_LIST_DIR}/notices.cpp ${CMAKE_CURRENT_LIST_DIR}/notices.h
  ${CMAKE_CURRENT_LIST_DIR}/dialog_kit.cpp ${CMAKE_CURRENT_LIST_DIR}/dialog_kit.h)
target_include_directories(tvx_ui_core PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(tvx_ui_core PRIVATE ${TVX_WARNINGS})
target_link_libraries(tvx_ui_core PUBLIC tvx_base Qt6::Widgets)
