// Pictures of the pages with the collecting controls for the documentation.
// Runs only when QUILLMERE_SCREENSHOT_DIR names the folder to write
// browse_paging.png, search_batch.png, keyword_list.png and results_tools.png into.
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>

#include "gui/browser/web_browser.h"
#include "gui/dialogs/keyword_list_dialog.h"
#include "gui/testing/gui_wait.h"
#include "gui/testing/main_window_fixture.h"
#include "gui/widgets/line_list_memo.h"
#include "ui_keyword_list_dialog.h"

namespace {

QByteArray ResultPage(int page, bool last) {
    QByteArray html =
        "<html><head><meta charset=\"utf-8\"><title>电子_百度搜索</title></head>"
        "<body style=\"font-family: sans-serif; margin: 16px\">";
    const char* shops[] = {"dianzi", "yuanjian", "kaifaban", "chuanganqi", "mokuai", "dianyuan"};
    for (int i = 0; i < 6; ++i) {
        html += "<p>店铺 " + QByteArray::number(page * 10 + i) + " http://" + shops[i] +
                QByteArray::number(page * 7 + i) + ".taobao.com/shop 电子元件</p>";
    }
    html += "<div id=\"page\">";
    for (int i = 1; i <= 5; ++i) html += "<a href=\"#\">" + QByteArray::number(i) + "</a> ";
    if (!last) {
        html += "<a class=\"n\" href=\"/s?wd=%E7%94%B5%E5%AD%90&amp;pn=" +
                QByteArray::number(page * 10) + "\">下一页 &gt;</a>";
    }
    return html + "</div></body></html>";
}

TEST_F(MainWindowTest, ScreenshotsOfTheCollectingControls) {
    const QString folder = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "QUILLMERE_SCREENSHOT_DIR is not set";
    // Page 1 is served without pn, page 2 with pn=10 and page 3 with pn=20; page 3 is the last, so
    // it has no next link and the chain of pages ends there.
    for (int page = 1; page <= 3; ++page) {
        server.setPage(page == 1
                           ? QStringLiteral("/s?wd=%E7%94%B5%E5%AD%90")
                           : QStringLiteral("/s?wd=%E7%94%B5%E5%AD%90&pn=%1").arg((page - 1) * 10),
                       ResultPage(page, page == 3));
    }
    Open();
    window->move(0, 0);
    QDir().mkpath(folder);
    // Waits half a second for painting, then grabs the screen area of the widget's frame geometry,
    // so the title bar is in the picture and whatever lies on top of the widget is too.
    const auto grab = [&](QWidget* widget, const char* file) {
        QTest::qWait(500);
        const QRect area = widget->frameGeometry();
        const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(
            0, area.x(), area.y(), area.width(), area.height());
        EXPECT_TRUE(picture.save(QDir(folder).filePath(QString::fromLatin1(file))));
    };
    auto* ui = window->controls();

    // The keyword-list dialog with two searches.
    ui->pageTabs->setCurrentIndex(1);
    ui->keywordListButton->click();
    KeywordListDialog* dialog = window->keywordListDialog();
    // The picture is taken only once the dialog shows.
    ASSERT_TRUE(WaitUntil([&] { return dialog->isVisible(); }));
    dialog->controls()->keywordListEdit->setPlainText(QStringLiteral("电子\n传感器+模块\n开发板"));
    dialog->move(window->x() + 200, window->y() + 120);
    grab(dialog, "keyword_list.png");
    // Closed before the batch pictures, since a screen grab of the window would also catch the
    // dialog lying over it.
    dialog->controls()->cancelButton->click();

    // A batch of three pages of one keyword, stopped after two.
    ui->pageCountSpin->setValue(3);
    ui->delayMinSpin->setValue(1);
    ui->delayMaxSpin->setValue(2);
    ui->keywordBox->setEditText(QStringLiteral("电子"));
    ui->batchSearchButton->click();
    // Six records make one full result page, so the first picture shows a batch under way.
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() >= 6; }));
    grab(window.get(), "search_batch.png");
    // Three pages with one to two seconds between them need far less than the thirty seconds
    // allowed.
    ASSERT_TRUE(WaitUntil(
        [&] { return ui->batchStatusLabel->text().startsWith(QStringLiteral("批量结束")); },
        30000));
    ui->pageTabs->setCurrentIndex(0);
    grab(window.get(), "browse_paging.png");

    // The result page with the keyword filters.
    ui->pageTabs->setCurrentIndex(2);
    ui->requiredWordsBox->setText(QStringLiteral("taobao"));
    ui->excludeWordsBox->setText(QStringLiteral("mokuai"));
    ui->minLengthEdit->setText(QStringLiteral("20"));
    ui->filterButton->click();
    grab(window.get(), "results_tools.png");
}

}  // namespace
