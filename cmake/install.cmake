# `cmake --install build --prefix PREFIX`: the program (the REXX function
# library goes to <libdir>/talvex32, where the program points the interpreter;
# see rexxlib/rxtvx32.cmake), the help pages the program looks for next to itself
# (PREFIX/share/talvex32/help), a desktop entry and its icon.
include(GNUInstallDirs)
install(TARGETS talvex32 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/talvex32/help
        FILES_MATCHING PATTERN "*.html")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/talvex32.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/talvex32.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/talvex32.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
