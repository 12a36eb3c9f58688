// Pictures of the three pages and the About dialog for the documentation. Runs only when
// QUILLMERE_SCREENSHOT_DIR names the folder to write browse.png, search.png,
// results.png and about.png into.
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include "gui/browser/web_browser.h"
#include "gui/dialogs/about_dialog.h"
#include "gui/testing/gui_wait.h"
#include "gui/testing/main_window_fixture.h"
#include "gui/widgets/line_list_memo.h"

namespace {

TEST_F(MainWindowTest, ScreenshotsOfThePages) {
    const QString folder = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "QUILLMERE_SCREENSHOT_DIR is not set";
    }
    server.setPage("/shop/",
                   "<html><head><meta charset=\"utf-8\"><title>Morvane</title></head>"
                   "<body style=\"font-family: sans-serif; margin: 24px\">"
                   "<h2>Morvane电子科技</h2><p>欢迎光临本店。示例页面，供截图使用。</p>"
                   "<ul><li>http://item.example/1 开发板 taobao.com</li>"
                   "<li>http://item.example/2 传感器模块 taobao.com</li></ul></body></html>");
    Open();
    window->move(0, 0);
    ASSERT_TRUE(WaitUntil(
        [&] { return window->controls()->webBrowser->LocationURL() == server.url("/shop/"); },
        20000));
    QTest::qWait(1500);  // let the engine paint the page

    QDir().mkpath(folder);
    const auto shoot = [&](int page, const char* file) {
        window->controls()->pageTabs->setCurrentIndex(page);
        QTest::qWait(400);
        const QRect area = window->frameGeometry();
        const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(
            0, area.x(), area.y(), area.width(), area.height());
        EXPECT_TRUE(picture.save(QDir(folder).filePath(QString::fromLatin1(file))));
    };
    shoot(0, "browse.png");

    // A batch search over a result page, then the filter: both lists filled.
    QByteArray results = "<html><head><meta charset=\"utf-8\"></head><body>";
    const char* shops[] = {"dianzi", "yuanjian", "kaifaban", "chuanganqi",
                           "mokuai", "dianyuan", "xinpian",  "gongju"};
    for (int i = 0; i < 24; ++i) {
        results += "<p>店铺 " + QByteArray::number(i + 1) + " http://" + shops[i % 8] +
                   QByteArray::number(100 + i * 7) + ".<em>taobao.com</em>/shop 电子工程世界</p>";
    }
    results += "</body></html>";
    server.setPage("/s", results);
    window->controls()->pageTabs->setCurrentIndex(1);
    window->controls()->batchSearchButton->click();
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() == 24; }, 20000));
    window->controls()->minLengthEdit->setText("20");
    window->controls()->maxLengthEdit->setText("30");
    window->controls()->filterButton->click();
    shoot(1, "search.png");
    shoot(2, "results.png");

    AboutDialog about(window->config().shopAddress, window.get());
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_TRUE(about.grab().save(QDir(folder).filePath(QStringLiteral("about.png"))));
}

}  // namespace
