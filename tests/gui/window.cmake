# Window tests: the main window, its side panel, menu and dialogs.
quillmere_gui_test(main_window_test
    ${CMAKE_CURRENT_SOURCE_DIR}/main_window_fixture.h
    ${CMAKE_CURRENT_SOURCE_DIR}/main_window_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/main_window_resize_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/side_panel_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/numeric_edits_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/handler_guard_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/window_screenshots_test.cc)
