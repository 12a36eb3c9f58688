# Browser adapter tests, and the local web site every GUI test can use.
target_sources(quillmere_gui_testing PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/local_http_server.h
    ${CMAKE_CURRENT_SOURCE_DIR}/local_http_server.cc)

quillmere_gui_test(web_browser_test web_browser_test.cc)
