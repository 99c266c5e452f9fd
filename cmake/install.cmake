# What `cmake --install` puts beside the programs: the desktop entry, so the
# tool appears in the application menu, and its icon in the hicolor theme.
include(GNUInstallDirs)
install(FILES ${PROJECT_SOURCE_DIR}/data/texcut.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/texcut.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Made from the SVG by data/make-icons.sh and committed.
install(FILES ${PROJECT_SOURCE_DIR}/data/texcut.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
