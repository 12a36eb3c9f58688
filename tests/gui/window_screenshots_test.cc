// Pictures of the three pages and the About dialog for the documentation. Runs only when
// QUILLMERE_SCREENSHOT_DIR names the folder to write browse.png, search.png,
// results.png and about.png into.
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>

#include "app/frm_about.h"
#include "browse/web_browser.h"
#include "gui_wait.h"
#include "main_window_fixture.h"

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
        [&] { return window->ui->WebBrowser1->LocationURL() == server.url("/shop/"); }, 20000));
    QTest::qWait(1500);  // let the engine paint the page

    const struct {
        int page;
        const char* file;
    } shots[] = {{0, "browse.png"}, {1, "search.png"}, {2, "results.png"}};
    QDir().mkpath(folder);
    for (const auto& shot : shots) {
        window->ui->RzPageControl1->setCurrentIndex(shot.page);
        QTest::qWait(400);
        const QRect area = window->frameGeometry();
        const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(
            0, area.x(), area.y(), area.width(), area.height());
        EXPECT_TRUE(picture.save(QDir(folder).filePath(QString::fromLatin1(shot.file))));
    }

    TFrm_About about(window.get());
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_TRUE(about.grab().save(QDir(folder).filePath(QStringLiteral("about.png"))));
}

}  // namespace
