// The tools around the result list and the browser: removing repeats, the
// keyword filters, the CSV table with each record's origin, the browser's
// buttons, the status panes and what the window remembers between runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "gui/browser/web_browser.h"
#include "gui/main_window/capture_session.h"
#include "gui/main_window/result_collector.h"
#include "gui/main_window/window_settings.h"
#include "gui/testing/gui_wait.h"
#include "gui/testing/main_window_fixture.h"
#include "gui/testing/record_pages.h"
#include "gui/widgets/line_list_memo.h"
#include "gui/widgets/numeric_edit.h"

namespace {

class CollectToolsTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    }

    void BatchSearch(const QString& keyword) {
        window->controls()->keywordBox->setEditText(keyword);
        window->controls()->batchSearchButton->click();
    }

    // Answers the next save dialog with `file_name`.
    void AnswerSaveDialog(const QString& file_name) {
        QTimer::singleShot(50, [=, this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                AnswerSaveDialog(file_name);
                return;
            }
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(file_name);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
    }

    QTemporaryDir settingsDir;
};

TEST_F(CollectToolsTest, RemoveRepeatsFromEitherList) {
    Open();
    struct Case {
        LineListMemo* list;
        QPushButton* button;
        QLabel* counter;
    };
    const Case cases[] = {
        {window->resultList(), window->controls()->dedupResultButton, window->controls()->resultCounterLabel},
        {window->filteredList(), window->controls()->dedupFilteredButton,
         window->controls()->filteredCounterLabel},
    };
    for (const Case& c : cases) {
        c.list->clear();
        c.list->appendLines({"  a", "b", "a", "c ", "b", "c", "  a"});
        c.button->click();
        // The first of each stays in its place, unchanged; the counter follows.
        EXPECT_EQ(Lines(c.list), (QStringList{"  a", "b", "c "}));
        EXPECT_EQ(c.counter->text(), QStringLiteral("记录总数为： 3   "));
        EXPECT_EQ(c.button->text(), QStringLiteral("去重"));
    }
}

// "去重" sits on top of each list's "CLR", "导出CSV" on top of the result
// list's save button, at the window's first size and when it is wider.
TEST_F(CollectToolsTest, ListToolsSitOnTheButtonsTheyGoWith) {
    Open();
    Ui::MainWindow* ui = window->controls();
    ui->pageTabs->setCurrentIndex(2);
    const struct {
        QWidget* tool;
        QWidget* partner;
        QWidget* list;
    } pairs[] = {
        {ui->dedupResultButton, ui->clearResultButton, ui->resultList},
        {ui->exportCsvButton, ui->saveResultButton, ui->resultList},
        {ui->dedupFilteredButton, ui->clearFilteredButton, ui->filteredList},
    };
    for (const int extra : {0, 300}) {
        SCOPED_TRACE(extra);
        window->resize(window->width() + extra, window->height());
        QApplication::processEvents();
        for (const auto& p : pairs) {
            SCOPED_TRACE(p.tool->objectName().toStdString());
            const auto on_page = [&](QWidget* w) {
                return QRect(w->mapTo(ui->resultsPage, QPoint(0, 0)), w->size());
            };
            const QRect tool = on_page(p.tool);
            const QRect partner = on_page(p.partner);
            const QRect list = on_page(p.list);
            EXPECT_TRUE(p.tool->isVisible());
            EXPECT_NEAR(tool.bottom() + 1, partner.top(), 4);
            EXPECT_LT(tool.left(), partner.right());
            EXPECT_GT(tool.right(), partner.left());
            EXPECT_GE(tool.left(), list.left());
            EXPECT_LE(tool.right(), list.right());
            EXPECT_GE(tool.height(), 16);
        }
    }
}

TEST_F(CollectToolsTest, SkipRepeatsWhileCapturing) {
    server.setPage("/s",
                   "<p>http://one.taobao.com http://two.taobao.com http://one.taobao.com</p>");
    Open();
    QCheckBox* check = window->controls()->dedupOnCaptureCheck;
    EXPECT_FALSE(check->isChecked());
    EXPECT_EQ(check->accessibleName(), QStringLiteral("采集时去重"));

    // Off: every record is appended, as before.
    BatchSearch(QStringLiteral("x"));
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() == 3; }));

    // Ticked only now: the records that came in meanwhile count too.
    check->setChecked(true);
    QSignalSpy idle(window->captureSession(), &CaptureSession::idle);
    BatchSearch(QStringLiteral("x again"));
    ASSERT_TRUE(WaitUntil([&] { return idle.count() > 0; }));
    EXPECT_EQ(window->resultList()->count(), 3);

    // On: records already in the list, by their trimmed text, are left out,
    // also against lines the user typed or changed by hand.
    check->setChecked(true);
    window->resultList()->clear();
    window->resultList()->edit()->setPlainText(QStringLiteral("  http://two.taobao.com \r\n"));
    BatchSearch(QStringLiteral("y"));
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() == 2; }));
    QTest::qWait(300);
    EXPECT_EQ(Lines(window->resultList()),
              (QStringList{"  http://two.taobao.com ", "http://one.taobao.com"}));

    // After the list is cleared, the records come again, once each.
    window->controls()->clearResultButton->click();
    BatchSearch(QStringLiteral("z"));
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() == 2; }));
    QTest::qWait(300);
    EXPECT_EQ(Lines(window->resultList()),
              (QStringList{"http://one.taobao.com", "http://two.taobao.com"}));
}

TEST_F(CollectToolsTest, KeywordFilters) {
    Open();
    EXPECT_TRUE(window->controls()->requiredWordsBox->isEnabled());
    EXPECT_TRUE(window->controls()->excludeWordsBox->isEnabled());
    EXPECT_TRUE(window->controls()->requiredWordsLabel->isEnabled());
    EXPECT_TRUE(window->controls()->excludeWordsLabel->isEnabled());
    EXPECT_EQ(window->controls()->requiredWordsBox->accessibleName(), QStringLiteral("必要关键字"));
    EXPECT_EQ(window->controls()->excludeWordsBox->accessibleName(), QStringLiteral("排除关键字"));

    const QStringList records = {
        "http://shop1111.taobao.com/item",  // 31 bytes
        "http://SHOP2222.taobao.com/手机",  // 33 bytes
        "http://store333.taobao.com/item",  // 31 bytes
        "http://x.taobao.com",              // 19 bytes: too short
    };
    window->resultList()->appendLines(records);
    struct Case {
        const char* required;
        const char* excluded;
        QStringList kept;
    };
    const Case cases[] = {
        {"", "", {records[0], records[1], records[2]}},
        {"shop", "", {records[0], records[1]}},
        {"shop+item", "", {records[0]}},
        {"", "手机", {records[0], records[2]}},
        {"", "STORE+手机", {records[0]}},
        {"taobao", "shop2222", {records[0], records[2]}},
        {"x.taobao", "", {}},
    };
    for (const Case& c : cases) {
        window->controls()->requiredWordsBox->setText(QString::fromUtf8(c.required));
        window->controls()->excludeWordsBox->setText(QString::fromUtf8(c.excluded));
        window->controls()->filterButton->click();
        EXPECT_EQ(Lines(window->filteredList()), c.kept) << c.required << " / " << c.excluded;
    }
}

TEST_F(CollectToolsTest, CsvTableOfTheResultList) {
    server.setPage("/s", "<p>http://a.taobao.com, \"http://b.taobao.com</p>");
    Open();
    window->resultCollector()->setClock([] {
        return QDateTime(QDate(2026, 12, 13), QTime(16, 40, 5), Qt::OffsetFromUTC, 8 * 3600);
    });
    BatchSearch(QStringLiteral("手机+壳"));
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() == 2; }));
    window->resultList()->append(QStringLiteral("typed, by hand"));

    const QString address = server.url(QStringLiteral("/s?wd=%E6%89%8B%E6%9C%BA+%E5%A3%B3"));
    const QByteArray expected = QByteArray("\xEF\xBB\xBF") +
                                "记录,关键字,网址,时间\r\n"
                                "http://a.taobao.com,手机+壳," +
                                address.toUtf8() +
                                ",2026-12-13T16:40:05+08:00\r\n"
                                "http://b.taobao.com,手机+壳," +
                                address.toUtf8() +
                                ",2026-12-13T16:40:05+08:00\r\n"
                                "\"typed, by hand\",,,\r\n";
    EXPECT_EQ(window->resultCollector()->csv(), expected);
    EXPECT_EQ(window->controls()->addressBox->text(), address);

    // Saved through the save dialog, from the button and from the menu.
    QTemporaryDir dir;
    for (QObject* trigger : {static_cast<QObject*>(window->controls()->exportCsvButton),
                             static_cast<QObject*>(window->controls()->exportCsvAction)}) {
        const QString path = dir.filePath(trigger->objectName() + QStringLiteral(".csv"));
        AnswerSaveDialog(path);
        if (auto* button = qobject_cast<QPushButton*>(trigger)) {
            button->click();
        } else {
            qobject_cast<QAction*>(trigger)->trigger();
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(file.readAll(), expected);
    }
}

TEST_F(CollectToolsTest, BrowserButtonsAndEnter) {
    server.setPage("/one", "<html><body><p>one</p></body></html>");
    server.setPage("/two", "<html><body><p>two</p></body></html>");
    Open();
    // The start page first, so that its completion can't overwrite what is typed.
    QSignalSpy started(window->controls()->webBrowser, &TWebBrowser::DocumentComplete);
    ASSERT_TRUE(started.count() > 0 || started.wait(20000));
    auto* url = window->controls()->addressBox;
    const auto current = [&] { return window->controls()->webBrowser->url().path(); };

    url->setText(server.url("/one"));
    QTest::keyClick(url, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return current() == "/one" && url->text().endsWith("/one"); }));
    url->setText(server.url("/two"));
    QTest::keyClick(url, Qt::Key_Enter);
    ASSERT_TRUE(WaitUntil([&] { return current() == "/two"; }));

    window->controls()->backButton->click();
    ASSERT_TRUE(WaitUntil([&] { return current() == "/one" && url->text().endsWith("/one"); }));
    window->controls()->forwardButton->click();
    ASSERT_TRUE(WaitUntil([&] { return current() == "/two"; }));
    const int before = server.requestCount("/two");
    window->controls()->reloadButton->click();
    ASSERT_TRUE(WaitUntil([&] { return server.requestCount("/two") == before + 1; }));

    EXPECT_EQ(window->controls()->backButton->accessibleName(), QStringLiteral("后退"));
    EXPECT_EQ(window->controls()->forwardButton->accessibleName(), QStringLiteral("前进"));
    EXPECT_EQ(window->controls()->reloadButton->accessibleName(), QStringLiteral("刷新"));
}

TEST_F(CollectToolsTest, CapturePaneAndFileMenu) {
    server.setPage("/s", "<p>none</p>");
    Open();
    QLabel* pane = window->controls()->captureStatusLabel;
    EXPECT_EQ(pane->text(), QStringLiteral("采集: 关"));
    BatchSearch(QStringLiteral("x"));
    EXPECT_EQ(pane->text(), QStringLiteral("采集: 开"));
    window->controls()->openButton->click();
    EXPECT_EQ(pane->text(), QStringLiteral("采集: 关"));

    EXPECT_TRUE(window->controls()->fileMenuItem->isEnabled());
    ASSERT_NE(window->controls()->fileMenuItem->menu(), nullptr);
    QStringList items;
    for (QAction* action : window->controls()->fileMenuItem->menu()->actions()) {
        if (!action->isSeparator()) items << action->text();
    }
    EXPECT_EQ(items, (QStringList{"导出CSV…", "清除历史", "退出"}));

    // Picked from the open menu with the mouse: "清除历史" empties the
    // histories, "退出" closes the window (both lists are empty: nothing is asked).
    QMenu* menu = window->controls()->fileMenuItem->menu();
    const auto pick = [&](const QString& text) {
        menu->popup(window->mapToGlobal(QPoint(10, 30)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                                  menu->actionGeometry(action).center());
            }
        }
    };
    ASSERT_GT(window->controls()->keywordBox->count(), 0);
    pick(QStringLiteral("清除历史"));
    EXPECT_EQ(window->controls()->keywordBox->count(), 0);
    pick(QStringLiteral("退出"));
    EXPECT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
}

TEST_F(CollectToolsTest, RememberedBetweenRuns) {
    Open();
    // The first start shows today's defaults.
    auto* ui = window->controls();
    EXPECT_EQ(ui->prefixBox->currentText(), QStringLiteral("http://"));
    EXPECT_EQ(ui->windowLengthEdit->wholeValue(), 50);
    EXPECT_EQ(ui->minLengthEdit->wholeValue(), 28);
    EXPECT_EQ(ui->maxLengthEdit->wholeValue(), 45);
    EXPECT_EQ(ui->keywordBox->count(), 0);
    const QString defaultMarker = ui->markerBox->currentText();

    server.setPage("/s", "<p>none</p>");
    for (const char* keyword : {"k1", "k2", "k1"}) {
        ui->keywordBox->setEditText(QString::fromUtf8(keyword));
        ui->viewSearchButton->click();
    }
    // Newest first, no repeats.
    EXPECT_EQ(ui->keywordBox->itemText(0), QStringLiteral("k1"));
    EXPECT_EQ(ui->keywordBox->itemText(1), QStringLiteral("k2"));
    EXPECT_EQ(ui->keywordBox->count(), 2);
    ui->keywordBox->setEditText(QStringLiteral("typed"));
    ui->prefixBox->setEditText(QStringLiteral("https://"));
    ui->windowLengthEdit->setWholeValue(80);
    ui->minLengthEdit->setWholeValue(10);
    ui->maxLengthEdit->setWholeValue(99);
    ui->pageCountSpin->setValue(7);
    ui->delayMinSpin->setValue(1);
    ui->delayMaxSpin->setValue(2);
    ui->dedupOnCaptureCheck->setChecked(true);
    window->close();
    window.reset();

    Open();
    ui = window->controls();
    EXPECT_EQ(ui->keywordBox->currentText(), QStringLiteral("typed"));
    EXPECT_EQ(ui->keywordBox->count(), 2);
    EXPECT_EQ(ui->keywordBox->itemText(0), QStringLiteral("k1"));
    EXPECT_EQ(ui->prefixBox->currentText(), QStringLiteral("https://"));
    EXPECT_EQ(ui->markerBox->currentText(), defaultMarker);
    EXPECT_EQ(ui->windowLengthEdit->wholeValue(), 80);
    EXPECT_EQ(ui->minLengthEdit->wholeValue(), 10);
    EXPECT_EQ(ui->maxLengthEdit->wholeValue(), 99);
    EXPECT_EQ(ui->pageCountSpin->value(), 7);
    EXPECT_EQ(ui->delayMinSpin->value(), 1);
    EXPECT_EQ(ui->delayMaxSpin->value(), 2);
    EXPECT_TRUE(ui->dedupOnCaptureCheck->isChecked());
    EXPECT_TRUE(window->resultCollector()->skipsRepeats());

    // "清除历史" empties the histories, also for the next run.
    ui->clearHistoryAction->trigger();
    EXPECT_EQ(ui->keywordBox->count(), 0);
    EXPECT_EQ(ui->keywordBox->currentText(), QStringLiteral("typed"));
    window->close();
    window.reset();
    Open();
    EXPECT_EQ(window->controls()->keywordBox->count(), 0);
}

TEST_F(CollectToolsTest, HistoryKeepsFiftyItems) {
    Open();
    QComboBox* box = window->controls()->keywordBox;
    for (int i = 0; i < 60; ++i) AddToHistory(box, QString::number(i));
    EXPECT_EQ(box->count(), kHistoryLimit);
    EXPECT_EQ(box->itemText(0), QStringLiteral("59"));
    EXPECT_EQ(box->itemText(kHistoryLimit - 1), QStringLiteral("10"));

    // The next run gets the same fifty, newest first.
    window->close();
    window.reset();
    Open();
    box = window->controls()->keywordBox;
    EXPECT_EQ(box->count(), kHistoryLimit);
    EXPECT_EQ(box->itemText(0), QStringLiteral("59"));
    EXPECT_EQ(box->itemText(kHistoryLimit - 1), QStringLiteral("10"));
}

}  // namespace
