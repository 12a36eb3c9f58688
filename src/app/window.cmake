# Windows, program entry and the program's resources.
target_sources(quillmere_gui PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/main_window_config.h
    ${CMAKE_CURRENT_SOURCE_DIR}/unit_state.h
    ${CMAKE_CURRENT_SOURCE_DIR}/unit_state.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/handler_guard.h
    ${CMAKE_CURRENT_SOURCE_DIR}/handler_guard.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/frm_main.ui
    ${CMAKE_CURRENT_SOURCE_DIR}/frm_main.h
    ${CMAKE_CURRENT_SOURCE_DIR}/frm_main.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/side_panel_handlers.cc
    ${CMAKE_SOURCE_DIR}/src/browse/navigation_handlers.cc
    ${CMAKE_SOURCE_DIR}/src/capture/capture_handler.cc
    ${CMAKE_SOURCE_DIR}/src/results/result_page_handlers.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/frm_about.ui
    ${CMAKE_CURRENT_SOURCE_DIR}/frm_about.h
    ${CMAKE_CURRENT_SOURCE_DIR}/frm_about.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/frm_setpra.ui
    ${CMAKE_CURRENT_SOURCE_DIR}/frm_setpra.h
    ${CMAKE_CURRENT_SOURCE_DIR}/frm_setpra.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/resources/quillmere.qrc)

add_executable(quillmere ${CMAKE_CURRENT_SOURCE_DIR}/main.cc)
target_link_libraries(quillmere PRIVATE quillmere_gui)

install(TARGETS quillmere RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/quillmere.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 64)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/icon_${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME quillmere.png)
endforeach()

# The generated ui_*.h headers: the windows' controls by name, for the handlers
# in other folders and for the tests.
target_include_directories(quillmere_gui PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/quillmere_gui_autogen/include)
