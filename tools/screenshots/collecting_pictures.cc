// Pictures of the pages with the collecting controls: keyword_list.png,
// search_batch.png, browse_paging.png and results_tools.png.
#include <QByteArray>
#include <QTest>
#include <cstdio>

#include "gui/dialogs/keyword_list_dialog.h"
#include "testing/wait_until.h"
#include "tools/screenshots/picture_taking.h"

namespace {

// Result page `page` of the keyword "电子": six records and the pager, with
// "下一页" unless it is the last.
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

}  // namespace

bool TakeCollectingPictures(const QDir& folder, UiLanguage language) {
    using Page = MainWindowDriver::Page;
    PictureSite site(language);
    for (int page = 1; page <= 3; ++page) {
        site.server.setPage(
            page == 1 ? QStringLiteral("/s?wd=%E7%94%B5%E5%AD%90")
                      : QStringLiteral("/s?wd=%E7%94%B5%E5%AD%90&pn=%1").arg((page - 1) * 10),
            ResultPage(page, page == 3));
    }
    if (!site.open()) return false;
    MainWindowDriver& driver = *site.driver;

    // The keyword-list dialog with three searches.
    driver.showPage(Page::Search);
    KeywordListDialog* dialog = driver.openKeywordList();
    if (!Require(WaitUntil([&] { return dialog->isVisible(); }), "the keyword-list dialog")) {
        return false;
    }
    driver.fillKeywordList(QStringLiteral("电子\n传感器+模块\n开发板"));
    dialog->move(driver.window()->x() + 200, driver.window()->y() + 120);
    if (!QTest::qWaitForWindowExposed(dialog)) {
        std::fprintf(stderr, "quillmere_screenshots: the keyword-list dialog did not show\n");
        return false;
    }
    if (!SaveScreenOf(dialog, folder, site.pictureName("keyword_list"))) return false;
    driver.cancelKeywordList();

    // A batch of three pages of one keyword, pictured after its first page
    // and after its end.
    driver.setBatch(3, 1, 2);
    driver.batchSearch(QStringLiteral("电子"));
    if (!Require(WaitUntil([&] { return driver.recordCount() >= 6; }),
                 "the first page's records") ||
        !Require(driver.waitForCapture(), "the end of the first page's capture") ||
        !SaveScreenOf(driver.window(), folder, site.pictureName("search_batch"))) {
        return false;
    }
    if (!Require(WaitUntil([&] { return driver.batchEnded(); }, 30000), "the end of the batch") ||
        !Require(driver.waitForCapture(), "the end of the last page's capture")) {
        return false;
    }
    driver.showPage(Page::Browse);
    if (!Require(BrowserPainted(driver.browser()), "painting the last result page") ||
        !SaveScreenOf(driver.window(), folder, site.pictureName("browse_paging"))) {
        return false;
    }

    // The result page with the keyword filters.
    driver.showPage(Page::Results);
    driver.setFilterWords(QStringLiteral("taobao"), QStringLiteral("mokuai"));
    driver.typeFilterBounds(QStringLiteral("20"), QString::number(driver.maxLength()));
    driver.runFilter();
    return SaveScreenOf(driver.window(), folder, site.pictureName("results_tools"));
}
