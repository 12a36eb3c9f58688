# Widget tests.
quillmere_gui_test(widget_tests
    align_anchors_widget_test.cc
    marquee_status_widget_test.cc
    group_bar_widget_test.cc
    numeric_edit_widget_test.cc
    line_list_memo_widget_test.cc)
