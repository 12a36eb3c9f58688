# Widget stand-ins for the form components.
target_sources(quillmere_gui PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/align_anchors.cc
    ${CMAKE_CURRENT_LIST_DIR}/align_anchors.h
    ${CMAKE_CURRENT_LIST_DIR}/marquee_status.cc
    ${CMAKE_CURRENT_LIST_DIR}/marquee_status.h
    ${CMAKE_CURRENT_LIST_DIR}/group_bar.cc
    ${CMAKE_CURRENT_LIST_DIR}/group_bar.h
    ${CMAKE_CURRENT_LIST_DIR}/group_bar_group.cc
    ${CMAKE_CURRENT_LIST_DIR}/group_bar_group.h
    ${CMAKE_CURRENT_LIST_DIR}/group_bar_item.cc
    ${CMAKE_CURRENT_LIST_DIR}/group_bar_item.h
    ${CMAKE_CURRENT_LIST_DIR}/numeric_edit.cc
    ${CMAKE_CURRENT_LIST_DIR}/numeric_edit.h
    ${CMAKE_CURRENT_LIST_DIR}/line_list_memo.cc
    ${CMAKE_CURRENT_LIST_DIR}/line_list_memo.h
)
