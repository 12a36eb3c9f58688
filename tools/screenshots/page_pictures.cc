// Pictures of the three pages, the About dialog, the instructions and the
// record library after a batch search: browse.png, search.png, results.png,
// about.png, instructions.png and library.png (in English browse_en.png, ...).
#include <QByteArray>
#include <QTest>
#include <cstdio>

#include "gui/dialogs/about_dialog.h"
#include "gui/dialogs/instructions_dialog.h"
#include "gui/library/library_window.h"
#include "testing/wait_until.h"
#include "tools/screenshots/picture_taking.h"

bool TakePagePictures(const QDir& folder, UiLanguage language) {
    using Page = MainWindowDriver::Page;
    PictureSite site(language);
    site.server.setPage("/shop/",
                        "<html><head><meta charset=\"utf-8\"><title>Morvane</title></head>"
                        "<body style=\"font-family: sans-serif; margin: 24px\">"
                        "<h2>Morvane电子科技</h2><p>欢迎光临本店。示例页面，供截图使用。</p>"
                        "<ul><li>http://item.example/1 开发板 taobao.com</li>"
                        "<li>http://item.example/2 传感器模块 taobao.com</li></ul></body></html>");
    if (!site.open()) return false;
    MainWindowDriver& driver = *site.driver;
    if (!Require(driver.waitForStartPage(), "the start page") ||
        !Require(BrowserPainted(driver.browser()), "painting the start page") ||
        !SaveScreenOf(driver.window(), folder, site.pictureName("browse"))) {
        return false;
    }

    // A batch search over a result page, then the filter: both lists filled.
    QByteArray results = "<html><head><meta charset=\"utf-8\"></head><body>";
    const char* shops[] = {"dianzi", "yuanjian", "kaifaban", "chuanganqi",
                           "mokuai", "dianyuan", "xinpian",  "gongju"};
    for (int i = 0; i < 24; ++i) {
        results += "<p>店铺 " + QByteArray::number(i + 1) + " http://" + shops[i % 8] +
                   QByteArray::number(100 + i * 7) + ".<em>taobao.com</em>/shop 电子工程世界</p>";
    }
    results += "</body></html>";
    site.server.setPage("/s", results);
    driver.showPage(Page::Search);
    driver.batchSearch(driver.keyword());
    if (!Require(WaitUntil([&] { return driver.recordCount() == 24; }), "the 24 records") ||
        !Require(driver.waitForCapture(), "the end of the capture")) {
        return false;
    }
    driver.typeFilterBounds(QStringLiteral("20"), QStringLiteral("30"));
    driver.runFilter();
    driver.showPage(Page::Search);
    if (!SaveScreenOf(driver.window(), folder, site.pictureName("search"))) return false;
    driver.showPage(Page::Results);
    if (!SaveScreenOf(driver.window(), folder, site.pictureName("results"))) return false;

    AboutDialog about(driver.config().shopAddress, driver.window());
    about.show();
    if (!QTest::qWaitForWindowExposed(&about)) {
        std::fprintf(stderr, "quillmere_screenshots: the About dialog did not show\n");
        return false;
    }
    const QString path = folder.filePath(QString::fromStdString(site.pictureName("about")));
    if (!about.grab().save(path)) {
        std::fprintf(stderr, "quillmere_screenshots: can't write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    about.close();

    // The instructions beside the window, opened at the top of the guide.
    InstructionsDialog* instructions = driver.openInstructions();
    if (instructions == nullptr) {
        std::fprintf(stderr, "quillmere_screenshots: the instructions did not show\n");
        return false;
    }
    instructions->move(driver.window()->x() + 160, driver.window()->y() + 40);
    if (!SaveScreenOf(instructions, folder, site.pictureName("instructions"))) return false;
    instructions->close();

    // The library window over the records of the search.
    LibraryWindow* library = driver.openLibrary();
    if (library == nullptr) {
        std::fprintf(stderr, "quillmere_screenshots: the library window did not show\n");
        return false;
    }
    library->move(driver.window()->x() + 60, driver.window()->y() + 30);
    if (!Require(driver.waitForLibrary(), "the library's rows")) return false;
    return SaveScreenOf(library, folder, site.pictureName("library"));
}
