# Window tests: the main window, its side panel, menu and dialogs.
quillmere_gui_test(main_window_test
    ${CMAKE_CURRENT_SOURCE_DIR}/main_window_fixture.h
    ${CMAKE_CURRENT_SOURCE_DIR}/main_window_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/main_window_resize_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/side_panel_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/numeric_edits_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/handler_guard_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/window_screenshots_test.cc)

# Search, capture and the result page, end to end against a local web site.
quillmere_gui_test(search_capture_test
    ${CMAKE_CURRENT_SOURCE_DIR}/gui_wait.h
    ${CMAKE_CURRENT_SOURCE_DIR}/search_capture_test.cc)
quillmere_gui_test(result_page_test
    ${CMAKE_CURRENT_SOURCE_DIR}/gui_wait.h
    ${CMAKE_CURRENT_SOURCE_DIR}/result_page_test.cc)

# Bad input and faults in saving, through the real window.
quillmere_gui_test(bad_input_test
    ${CMAKE_CURRENT_SOURCE_DIR}/gui_wait.h
    ${CMAKE_CURRENT_SOURCE_DIR}/bad_input_test.cc)
quillmere_gui_test(save_faults_test
    ${CMAKE_CURRENT_SOURCE_DIR}/gui_wait.h
    ${CMAKE_CURRENT_SOURCE_DIR}/save_faults_test.cc)

# The notification-area icon against a real notification area.
quillmere_gui_test(tray_icon_test
    ${CMAKE_CURRENT_SOURCE_DIR}/gui_wait.h
    ${CMAKE_CURRENT_SOURCE_DIR}/tray_icon_test.cc)
