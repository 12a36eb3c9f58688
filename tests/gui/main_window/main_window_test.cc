// The main window's layout and start state: every control by name with its
// kind, caption or text, default and enabled state and its place at the design
// size; the menu; the tab order; FormCreate; the notification-area icon.
#include <gmock/gmock.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "gui/browser/web_browser.h"
#include "gui/dialogs/parameter_dialog.h"
#include "gui/testing/main_window_fixture.h"
#include "gui/widgets/group_bar.h"
#include "gui/widgets/marquee_status.h"
#include "gui/widgets/numeric_edit.h"
#include "testing/wait_until.h"

namespace {

// The caption or text a control shows, whatever its kind.
QString CaptionOf(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* box = qobject_cast<QGroupBox*>(widget)) return box->title();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) return memo->toPlainText();
    if (auto* group = qobject_cast<GroupBarGroup*>(widget)) return group->caption();
    if (auto* item = qobject_cast<GroupBarItem*>(widget)) return item->caption();
    if (auto* marquee = qobject_cast<MarqueeStatus*>(widget)) return marquee->caption();
    return QString();
}

struct ControlRow {
    const char* name;
    const char* kind;     // class the control inherits
    const char* caption;  // nullptr: not checked
    bool enabled;
    QRect design;  // relative to the parent, at the design size, within kFewPixels
    std::optional<bool> checked = std::nullopt;
};

const QString kTwoLineSearch = QStringLiteral("   搜  索\n批量查找数据");
const char* const kHint = "多个关键字之间用 ‘+’  隔开";

// The layouts keep every control within this many pixels of its design place.
constexpr int kFewPixels = 4;

const ControlRow kControls[] = {
    // Frame and browse page.
    {"toolBar", "QToolBar", nullptr, true, {0, 0, 989, 29}},
    {"statusBar", "QStatusBar", nullptr, true, {0, 509, 989, 25}},
    // The status bar's own layout places its panes; the progress pane takes
    // what is left beside the size grip, at most its design width of 255.
    {"marqueePane", "MarqueeStatus", "Quillmere  Ver1.0", true, {2, 3, 368, 20}},
    {"storePane", "QLabel", "", true, {376, 3, 383, 20}},
    {"progressBar", "QProgressBar", nullptr, true, {}},
    {"sidePanel", "QFrame", nullptr, true, {751, 29, 238, 480}},
    {"pagePanel", "QFrame", nullptr, true, {0, 29, 751, 480}},
    {"groupBar", "GroupBar", nullptr, true, {1, 1, 236, 399}},
    {"sideFooterPanel", "QFrame", nullptr, true, {1, 400, 236, 79}},
    {"companyGroup", "GroupBarGroup", "Morvane电子科技 | Morvane软件", true, {}},
    {"searchGroup", "GroupBarGroup", "常用搜索", true, {}},
    {"siteGroup", "GroupBarGroup", "常用网站", true, {}},
    {"forumGroup", "GroupBarGroup", "常用社区论坛", true, {}},
    {"taobaoSearchItem", "GroupBarItem", "淘宝搜索", true, {}},
    {"phoneSearchItem", "GroupBarItem", "电话号码", true, {}},
    {"mailSearchItem", "GroupBarItem", "邮箱搜索", true, {}},
    {"blankSiteItem", "GroupBarItem", "   ", true, {}},
    // Its tab bar and pages start 9 pixels higher than its own top, which
    // hides the top of the tabs, as the form's placement at -9 did.
    {"pageTabs", "QTabWidget", nullptr, true, {1, 0, 750, 480}},
    {"browsePage", "QWidget", nullptr, true, {0, 0, 750, 458}},
    {"searchPage", "QWidget", nullptr, true, {0, 0, 750, 458}},
    {"resultsPage", "QWidget", nullptr, true, {0, 0, 750, 458}},
    {"addressPanel", "QFrame", nullptr, true, {0, 0, 750, 41}},
    {"addressLabel", "QLabel", "网址：", true, {10, 15, 36, 13}},
    {"addressBox", "QLineEdit", nullptr, true, {56, 11, 413, 21}},
    {"openButton", "QPushButton", "打开", true, {484, 10, 119, 22}},
    {"webBrowser", "WebBrowser", nullptr, true, {0, 41, 750, 263}},
    {"bannerPanel", "QFrame", nullptr, true, {0, 304, 750, 154}},
    {"bannerImage", "QLabel", nullptr, true, {0, 0, 750, 154}},
    // The page "查找信息 | 参数设置".
    {"parameterGroup", "QGroupBox", "网络信息收集[参数]", true, {8, 8, 617, 129}},
    {"sensitiveGroup", "QGroupBox", "网络信息收集[敏感信息抓取]", true, {8, 144, 617, 79}},
    {"searchResultGroup", "QGroupBox", "搜索结果", true, {8, 239, 733, 53}},
    {"pageTextGroup", "QGroupBox", "Quillmere", true, {8, 304, 733, 143}},
    {"viewSearchButton", "QPushButton", "搜索   查看网页", true, {635, 12, 103, 50}},
    {"saveDataButton", "QPushButton", "保存数据", false, {635, 74, 103, 31}},
    {"batchSearchButton", "QPushButton", "   搜  索\n批量查找数据", true, {635, 114, 103, 63}},
    {"engineLabel", "QLabel", "搜索引擎", true, {16, 26, 73, 13}},
    {"baiduCheck", "QCheckBox", "百度", true, {104, 24, 81, 17}, true},
    {"googleCheck", "QCheckBox", "谷歌", true, {184, 24, 81, 17}, false},
    {"yahooCheck", "QCheckBox", "雅虎", true, {272, 24, 81, 17}, false},
    {"sosoCheck", "QCheckBox", "搜搜", true, {360, 24, 81, 17}, false},
    {"keywordLabel", "QLabel", "关键字", true, {16, 50, 55, 13}},
    {"keywordBox", "QComboBox", "电子工程世界+taobao.com", true, {104, 46, 381, 21}},
    // The hint takes the free end of the engine row, where it reads whole.
    {"keywordHintLabel", "QLabel", kHint, true, {447, 24, 164, 17}},
    {"prefixLabel", "QLabel", "特殊关键字1", true, {16, 75, 81, 13}},
    {"prefixBox", "QComboBox", "http://", true, {104, 70, 177, 21}},
    {"markerLabel", "QLabel", "特殊关键字2", true, {311, 75, 81, 13}},
    {"markerBox", "QComboBox", "taobao.com", true, {399, 70, 177, 21}},
    {"windowLengthLabel", "QLabel", "特殊关键字字符串长度", true, {16, 99, 145, 13}},
    {"windowLengthEdit", "NumericEdit", "50", true, {160, 96, 120, 21}},
    {"sensitiveKeywordLabel", "QLabel", "关键字", true, {16, 26, 55, 13}},
    // The unused keyword box gives its hint the room to read whole.
    {"sensitiveKeywordBox", "QComboBox", "", false, {104, 22, 300, 21}},
    {"sensitiveHintLabel", "QLabel", kHint, true, {410, 22, 196, 21}},
    {"sensitiveExcludeLabel", "QLabel", "关键字排除", false, {16, 51, 81, 13}},
    {"sensitiveExcludeBox", "QComboBox", "", false, {104, 46, 473, 21}},
    {"recordCountLabel", "QLabel", "记录数量", true, {8, 24, 73, 13}},
    {"pageTextBox", "QPlainTextEdit", "", true, {7, 19, 717, 113}},
    // The page "查找结果显示".
    {"listsGroup", "QGroupBox", "当前记录总数", true, {8, 8, 733, 313}},
    {"filterGroup", "QGroupBox", "记录筛选", true, {8, 328, 733, 121}},
    {"clearResultButton", "QPushButton", "CLR", true, {146, 24, 64, 21}},
    {"resultCounterLabel", "QLabel", "记录数量：0", true, {8, 21, 130, 13}},
    {"saveResultButton", "QPushButton", "保存为文本文件", true, {208, 16, 153, 21}},
    {"resultList", "QPlainTextEdit", "", true, {7, 40, 355, 257}},
    {"filteredCounterLabel", "QLabel", "记录数量：0", true, {369, 21, 129, 13}},
    {"clearFilteredButton", "QPushButton", "CLR", true, {497, 16, 64, 21}},
    {"saveFilteredButton", "QPushButton", "保存为文本文件", true, {571, 16, 153, 21}},
    {"filteredList", "QPlainTextEdit", "", true, {369, 40, 356, 257}},
    {"minLengthEdit", "NumericEdit", "28", true, {32, 24, 57, 21}},
    {"lengthLabel", "QLabel", "< 字符串长度<", true, {96, 26, 89, 13}},
    {"maxLengthEdit", "NumericEdit", "45", true, {192, 24, 57, 21}},
    {"excludeWordsLabel", "QLabel", "排除关键字", true, {336, 26, 73, 13}},
    {"excludeWordsBox", "QLineEdit", "", true, {416, 24, 209, 21}},
    {"requiredWordsLabel", "QLabel", "必要关键字", true, {336, 58, 73, 13}},
    {"requiredWordsBox", "QLineEdit", "", true, {416, 56, 209, 21}},
    {"filterButton", "QPushButton", "筛选", true, {649, 16, 76, 93}},
};

TEST_F(MainWindowTest, EveryControlHasItsKindCaptionStateAndPlace) {
    Open();
    ASSERT_EQ(driver->window()->centralWidget()->size(), QSize(989, 534));
    // A page takes its size when it first comes to the front.
    for (const Page page : {Page::Results, Page::Search, Page::Browse}) {
        driver->showPage(page);
    }
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        QWidget* control = driver->widget(row.name);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->inherits(row.kind)) << control->metaObject()->className();
        if (row.caption != nullptr) {
            EXPECT_EQ(CaptionOf(control), QString::fromUtf8(row.caption));
        }
        // Enabled as the layout says: a disabled control stays disabled by itself.
        EXPECT_EQ(control->isEnabledTo(control->parentWidget()), row.enabled);
        if (!row.design.isNull()) {
            const QRect place = control->geometry();
            EXPECT_LE(std::abs(place.left() - row.design.left()), kFewPixels)
                << ::testing::PrintToString(place);
            EXPECT_LE(std::abs(place.top() - row.design.top()), kFewPixels)
                << ::testing::PrintToString(place);
            EXPECT_LE(std::abs(place.right() - row.design.right()), kFewPixels)
                << ::testing::PrintToString(place);
            EXPECT_LE(std::abs(place.bottom() - row.design.bottom()), kFewPixels)
                << ::testing::PrintToString(place);
        }
        if (row.checked) {
            EXPECT_EQ(qobject_cast<QCheckBox*>(control)->isChecked(), *row.checked);
        }
    }
}

// The red hints beside the keyword boxes read whole at the design size, on one
// line, instead of wrapping into pieces of two characters.
TEST_F(MainWindowTest, KeywordHintsReadWholeAtTheDesignSize) {
    Open();
    driver->showPage(Page::Search);
    for (const char* name : {"keywordHintLabel", "sensitiveHintLabel"}) {
        SCOPED_TRACE(name);
        auto* hint = qobject_cast<QLabel*>(driver->widget(name));
        ASSERT_NE(hint, nullptr);
        EXPECT_FALSE(hint->wordWrap());
        EXPECT_LE(hint->fontMetrics().horizontalAdvance(hint->text()),
                  hint->contentsRect().width());
        EXPECT_GE(hint->height(), hint->fontMetrics().height());
        // Nothing else of the group covers it.
        const QRect place = hint->geometry();
        for (QWidget* sibling :
             hint->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (sibling != hint && sibling->isVisible()) {
                EXPECT_FALSE(sibling->geometry().intersects(place))
                    << sibling->objectName().toStdString();
            }
        }
    }
}

TEST_F(MainWindowTest, FrameMenuAndPagesAreAsDesigned) {
    Open();
    QMainWindow* window = driver->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quillmere  Ver1.0"));
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(window->menuBar()->objectName(), QStringLiteral("menuBar"));

    struct MenuRow {
        const char* name;
        const char* caption;
        bool enabled;
    };
    const MenuRow menu[] = {{"fileMenuItem", "文件(&File)", true},
                            {"languageMenuItem", "语言(&Language)", true},
                            {"instructionsMenuItem", "使用说明(&Instructions)", true},
                            {"upgradeMenuItem", "软件升级(Upgrade)", false},
                            {"aboutAction", "&About", true}};
    const QList<QAction*> actions = window->menuBar()->actions();
    ASSERT_EQ(static_cast<std::size_t>(actions.size()), std::size(menu));
    for (std::size_t i = 0; i < std::size(menu); ++i) {
        SCOPED_TRACE(menu[i].name);
        EXPECT_EQ(actions[i]->objectName(), QString::fromLatin1(menu[i].name));
        EXPECT_EQ(actions[i]->text(), QString::fromUtf8(menu[i].caption));
        EXPECT_EQ(actions[i]->isEnabled(), menu[i].enabled);
        // "文件(File)" opens a menu ("导出CSV…", "记录库…", "清除历史", "退出"), and so
        // does "语言(Language)" ("中文", "English").
        EXPECT_EQ(actions[i]->menu() != nullptr, i == 0 || i == 1);
    }

    auto* pages = driver->widget<QTabWidget>("pageTabs");
    ASSERT_EQ(pages->count(), 3);
    const char* const titles[] = {"浏览网页", "查找信息 | 参数设置", "查找结果显示"};
    const char* const names[] = {"browsePage", "searchPage", "resultsPage"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages->tabText(i), QString::fromUtf8(titles[i]));
        EXPECT_EQ(pages->widget(i)->objectName(), QString::fromLatin1(names[i]));
    }
    EXPECT_EQ(pages->tabBar()->tabRect(0).height(), 32);

    auto* progress = driver->widget<QProgressBar>("progressBar");
    EXPECT_EQ(progress->minimum(), 0);
    EXPECT_EQ(progress->maximum(), 100);
    EXPECT_EQ(progress->value(), 0);
    EXPECT_FALSE(progress->isTextVisible());
    // Right of the other two panes, inside the status bar, at most 255 wide.
    EXPECT_EQ(progress->x(), driver->widget("storePane")->geometry().right() + 7);
    EXPECT_LE(progress->geometry().right(), driver->widget("statusBar")->width());
    // (The capture pane "采集: 关" at the right end takes its share.)
    EXPECT_GT(progress->width(), 120);
    EXPECT_LE(progress->width(), 255);
    // The tabs' top 9 pixels lie above the page control, hidden; the pages
    // begin 23 pixels below its top.
    EXPECT_EQ(pages->widget(0)->mapTo(pages, QPoint(0, 0)), QPoint(0, 23));

    EXPECT_TRUE(driver->keywordHistory().isEmpty());
    EXPECT_TRUE(driver->widget<QComboBox>("keywordBox")->isEditable());
    EXPECT_FALSE(driver->widget<QComboBox>("sensitiveExcludeBox")->isEditable());
    EXPECT_EQ(driver->widget<QPlainTextEdit>("pageTextBox")->lineWrapMode(),
              QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(driver->widget<QPlainTextEdit>("resultList")->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(driver->widget<QPlainTextEdit>("filteredList")->lineWrapMode(),
              QPlainTextEdit::NoWrap);
    // Each memo has a vertical scroll bar and no horizontal one.
    for (const char* memo : {"pageTextBox", "resultList", "filteredList"}) {
        EXPECT_EQ(driver->widget<QPlainTextEdit>(memo)->verticalScrollBarPolicy(),
                  Qt::ScrollBarAlwaysOn)
            << memo;
        EXPECT_EQ(driver->widget<QPlainTextEdit>(memo)->horizontalScrollBarPolicy(),
                  Qt::ScrollBarAlwaysOff)
            << memo;
    }
    EXPECT_EQ(driver->widget<QPushButton>("batchSearchButton")->text().split(u'\n').size(), 2);
    EXPECT_FALSE(driver->widget<QLabel>("bannerImage")->pixmap().isNull());
    EXPECT_EQ(driver->widget<QLabel>("bannerImage")->pixmap().size(), QSize(950, 150));
}

TEST_F(MainWindowTest, SideItemsShowTheFixedAddresses) {
    // The program's own addresses, as the layout stores them.
    const MainWindowDriver program;
    EXPECT_EQ(program.address(), QStringLiteral("http://morvane.taobao.com/"));
    EXPECT_EQ(program.widget<GroupBarItem>("shopLinkItem")->caption(),
              QStringLiteral("http://morvane.taobao.com"));
    EXPECT_EQ(program.widget<GroupBarItem>("forumLinkItem")->caption(),
              QStringLiteral("http://bbs.eeworld.com.cn"));
    EXPECT_TRUE(program.widget<GroupBarItem>("shopLinkItem")->linked());
    EXPECT_TRUE(program.widget<GroupBarItem>("forumLinkItem")->linked());
    for (const char* inert :
         {"taobaoSearchItem", "phoneSearchItem", "mailSearchItem", "blankSiteItem"}) {
        EXPECT_FALSE(program.widget<GroupBarItem>(inert)->linked()) << inert;
    }
}

TEST_F(MainWindowTest, GroupsAndItemsStandInOrder) {
    Open();
    const QList<GroupBarGroup*> groups = driver->widget<GroupBar>("groupBar")->groups();
    const QStringList group_names = {"companyGroup", "searchGroup", "siteGroup", "forumGroup"};
    const QList<QStringList> item_names = {
        {"shopLinkItem"},
        {"taobaoSearchItem", "phoneSearchItem", "mailSearchItem"},
        {"forumLinkItem", "blankSiteItem"},
        {}};
    const int open_heights[] = {47, 87, 67, 152};
    ASSERT_EQ(groups.size(), 4);
    for (int g = 0; g < 4; ++g) {
        SCOPED_TRACE(group_names[g].toStdString());
        EXPECT_EQ(groups[g]->objectName(), group_names[g]);
        EXPECT_EQ(groups[g]->openHeight(), open_heights[g]);
        EXPECT_FALSE(groups[g]->canClose());
        EXPECT_TRUE(groups[g]->showDivider());
        QStringList names;
        for (GroupBarItem* item : groups[g]->items()) names << item->objectName();
        EXPECT_EQ(names, item_names[g]);
    }
}

TEST_F(MainWindowTest, TabOrderFollowsTheLayout) {
    Open();
    const QStringList expected = {
        // (The browser takes its place in the chain through the engine's own
        // focus widget, which the engine creates later; it is left out here.)
        "pageTabs", "addressBox", "openButton",
        // 查找信息 | 参数设置
        // (the batch controls where they stand: 批量关键字 beside the keyword,
        // the paging row in the "搜索结果" group)
        "keywordBox", "keywordListButton", "baiduCheck", "googleCheck", "yahooCheck", "sosoCheck",
        "prefixBox", "markerBox", "windowLengthEdit", "newOnlyCheck", "moreEnginesButton",
        "pageTextBox", "saveDataButton", "viewSearchButton", "pageCountSpin", "delayMinSpin",
        "delayMaxSpin", "dedupOnCaptureCheck", "continueButton", "stopButton",
        "sensitiveKeywordBox", "sensitiveExcludeBox", "batchSearchButton",
        // 查找结果显示
        // (each list, then its buttons; the bounds, the keyword filters, 筛选)
        "resultList", "clearResultButton", "dedupResultButton", "saveResultButton",
        "exportCsvButton", "filteredList", "clearFilteredButton", "dedupFilteredButton",
        "saveFilteredButton", "minLengthEdit", "maxLengthEdit", "requiredWordsBox",
        "excludeWordsBox", "filterButton"};
    QStringList chain;
    QWidget* start = driver->widget("pageTabs");
    QWidget* widget = start;
    do {
        if (expected.contains(widget->objectName())) chain << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != start && chain.size() < expected.size());
    EXPECT_EQ(chain, expected);
}

// With the keyboard alone: Tab and Shift+Tab leave the text boxes (which
// take no tab characters) for the next and previous control, forward through
// every control of a page that can take the focus; Ctrl+Tab still switches
// the pages.
TEST_F(MainWindowTest, TabMovesOnFromEveryControlAndTypesNothing) {
    Open();
    driver->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(driver->window()));
    driver->append(MainWindowDriver::List::Results, QStringLiteral("http://a.taobao.com"));
    driver->append(MainWindowDriver::List::Filtered, QStringLiteral("http://b.taobao.com"));

    // Forward from the keyword box, the controls enabled while no batch runs.
    // (The engine boxes, enabled now, are in the chain.)
    const QStringList forward = {"keywordBox",       "keywordListButton",   "baiduCheck",
                                 "googleCheck",      "yahooCheck",          "sosoCheck",
                                 "prefixBox",        "markerBox",           "windowLengthEdit",
                                 "newOnlyCheck",     "moreEnginesButton",   "pageTextBox",
                                 "viewSearchButton", "pageCountSpin",       "delayMinSpin",
                                 "delayMaxSpin",     "dedupOnCaptureCheck", "batchSearchButton"};
    driver->focusControl(QStringLiteral("keywordBox"));
    QStringList visited = {driver->focusedControl()};
    while (visited.size() < forward.size()) {
        driver->pressKeyOnFocus(Qt::Key_Tab);
        visited << driver->focusedControl();
    }
    EXPECT_EQ(visited, forward);
    QStringList back = {driver->focusedControl()};
    while (back.size() < forward.size()) {
        driver->pressKeyOnFocus(Qt::Key_Tab, Qt::ShiftModifier);
        back << driver->focusedControl();
    }
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, forward);

    const struct {
        const char* box;
        MainWindowDriver::List list;
        const char* next;
    } boxes[] = {
        {"pageTextBox", MainWindowDriver::List::PageText, "viewSearchButton"},
        {"resultList", MainWindowDriver::List::Results, "clearResultButton"},
        {"filteredList", MainWindowDriver::List::Filtered, "clearFilteredButton"},
    };
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.box);
        const QString before = driver->text(box.list);
        driver->focusControl(QString::fromLatin1(box.box));
        driver->pressKeyOnFocus(Qt::Key_Tab);
        EXPECT_EQ(driver->focusedControl(), QString::fromLatin1(box.next));
        driver->pressKeyOnFocus(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(driver->focusedControl(), QString::fromLatin1(box.box));
        EXPECT_EQ(driver->text(box.list), before) << "no tab typed";
    }
    EXPECT_EQ(driver->recordCount(), 1);

    // Ctrl+Tab from inside a list box: the next page.
    driver->focusControl(QStringLiteral("resultList"));
    driver->pressKeyOnFocus(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_NE(driver->currentPage(), MainWindowDriver::Page::Results);
}

// Keys shown in the menu and a browser's own: Ctrl+E saves the CSV through
// the save dialog, Ctrl+L puts the focus in the address box.
TEST_F(MainWindowTest, ShortcutsSaveExportFilterAndGoToTheAddressBox) {
    Open();
    const auto activate = [&] {
        // (Without a window manager a closed dialog hands nothing back.)
        driver->window()->activateWindow();
        return QTest::qWaitForWindowActive(driver->window());
    };
    ASSERT_TRUE(activate());
    const struct {
        const char* action;
        const char* keys;
    } shown[] = {{"saveResultAction", "Ctrl+S"},
                 {"exportCsvAction", "Ctrl+E"},
                 {"filterAction", "Ctrl+Shift+F"},
                 {"stopBatchAction", "Esc"}};
    for (const auto& entry : shown) {
        EXPECT_EQ(driver->action(entry.action)->shortcut(), QKeySequence(entry.keys))
            << entry.action;
    }

    driver->appendLines(
        MainWindowDriver::List::Results,
        {QStringLiteral("http://a.taobao.com"), QStringLiteral("http://b.taobao.com/xx")});
    QTemporaryDir dir;
    // Ctrl+S saves the result list as a text file, from any page.
    const QString text = dir.filePath(QStringLiteral("keys.txt"));
    driver->focusControl(QStringLiteral("keywordBox"));
    driver->answerSaveDialog(text);
    driver->pressKeyOnFocus(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(text); }));
    ASSERT_TRUE(activate());
    // (A text box keeps Ctrl+E for itself: the end of the line.)
    driver->focusControl(QStringLiteral("viewSearchButton"));
    const QString path = dir.filePath(QStringLiteral("keys.csv"));
    driver->answerSaveDialog(path);
    driver->pressKeyOnFocus(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(path); }));
    ASSERT_TRUE(activate());
    // Ctrl+Shift+F filters as "筛选" does, and shows the lists.
    driver->setFilterBounds(0, 20);
    driver->focusControl(QStringLiteral("keywordBox"));
    driver->pressKeyOnFocus(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(driver->currentPage(), MainWindowDriver::Page::Results);
    EXPECT_EQ(driver->filteredRecords(), QStringList{QStringLiteral("http://a.taobao.com")});

    driver->focusControl(QStringLiteral("keywordBox"));
    driver->pressKeyOnFocus(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(driver->currentPage(), MainWindowDriver::Page::Browse);
    EXPECT_EQ(driver->focusedControl(), QStringLiteral("addressBox"));
}

TEST_F(MainWindowTest, StartsWithCaptureOffAndRequestsTheStartPage) {
    Open();
    EXPECT_FALSE(driver->captureEnabled());
    EXPECT_EQ(driver->streamSize(), 0);
    EXPECT_EQ(driver->address(), server.url("/shop/"));
    EXPECT_EQ(driver->currentPage(), Page::Browse);
    EXPECT_TRUE(driver->bannerTimerActive());
    EXPECT_EQ(driver->bannerInterval(), kLongBannerMs);

    // The browser goes to the start page; its completion captures nothing.
    QSignalSpy done(driver->browser(), &WebBrowser::documentCompleted);
    ASSERT_TRUE(WaitUntil([&] { return server.requestCount("/shop/") >= 1; }, 20000));
    ASSERT_TRUE(WaitUntil([&] { return done.count() >= 1; }, 20000));
    EXPECT_EQ(driver->browser()->address(), server.url("/shop/"));
    // The address bar shows the start of the address, not its tail.
    EXPECT_EQ(driver->widget<QLineEdit>("addressBox")->cursorPosition(), 0);
    EXPECT_FALSE(driver->captureEnabled());
    EXPECT_EQ(driver->streamSize(), 0);
    EXPECT_TRUE(driver->text(List::Results).isEmpty());
}

TEST_F(MainWindowTest, WithoutANotificationAreaMinimisingKeepsTheWindow) {
    Open();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        GTEST_SKIP() << "a notification area is available on this display";
    }
    EXPECT_FALSE(driver->hasTrayIcon());
    QMainWindow* window = driver->window();
    window->showMinimized();
    // Without a notification area there is no icon to restore the window from.
    QTest::qWait(100);  // nothing may hide the window within 100 ms
    EXPECT_FALSE(window->isHidden());
    window->showNormal();
    EXPECT_TRUE(window->isVisible());
}

TEST(SettingsDialogTest, IsAnEmptyFixedWindowCaptioned123) {
    ParameterDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("123"));
    EXPECT_EQ(dialog.size(), QSize(518, 308));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_TRUE(dialog.findChildren<QWidget*>().isEmpty());
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
