# Browser adapter.
target_sources(quillmere_gui PRIVATE
    ${CMAKE_SOURCE_DIR}/src/browse/web_browser.h
    ${CMAKE_SOURCE_DIR}/src/browse/web_browser.cc)
