#include "tools/screenshots/picture_taking.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QVariant>
#include <QWebEnginePage>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "gui/browser/web_browser.h"
#include "gui/testing/gui_wait.h"

namespace {

// The banner stays while the pictures are taken.
constexpr int kBannerMs = 10 * 60 * 1000;

}  // namespace

PictureSite::PictureSite() {
    server.setPage("/shop/", "<html><body><p>shop start page</p></body></html>");
    server.setPage("/shop", "<html><body><p>shop link</p></body></html>");
    server.setPage("/forum", "<html><body><p>forum</p></body></html>");
}

bool PictureSite::open() {
    if (!server.start()) {
        std::fprintf(stderr, "quillmere_screenshots: can't listen on 127.0.0.1\n");
        return false;
    }
    driver =
        std::make_unique<MainWindowDriver>(LocalSiteConfig(server, journal_.path(), kBannerMs));
    if (!Require(driver->show(), "showing the window")) return false;
    driver->window()->move(0, 0);
    return true;
}

bool Require(const ::testing::AssertionResult& result, const char* what) {
    if (!result) std::fprintf(stderr, "quillmere_screenshots: %s: %s\n", what, result.message());
    return static_cast<bool>(result);
}

::testing::AssertionResult BrowserPainted(WebBrowser* browser) {
    browser->page()->runJavaScript(
        QStringLiteral("window.quillmerePainted = false;"
                       "requestAnimationFrame(() => requestAnimationFrame(() => {"
                       "  window.quillmerePainted = true; }));"));
    // One question at a time; an answer that comes after the wait has given
    // up finds the flags still there.
    struct Answer {
        bool asked = false;
        bool painted = false;
    };
    const auto answer = std::make_shared<Answer>();
    return WaitUntil([&] {
        if (!answer->asked) {
            answer->asked = true;
            browser->page()->runJavaScript(QStringLiteral("window.quillmerePainted === true"),
                                           [answer](const QVariant& v) {
                                               answer->painted = v.toBool();
                                               answer->asked = false;
                                           });
        }
        return answer->painted;
    });
}

bool SaveScreenOf(QWidget* widget, const QDir& folder, const char* file) {
    // What the layouts changed last is painted and handed to the display
    // now; the grab below asks the display after it.
    QCoreApplication::processEvents();
    widget->repaint();
    const QRect area = widget->frameGeometry();
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(
        0, area.x(), area.y(), area.width(), area.height());
    const QString path = folder.filePath(QString::fromLatin1(file));
    if (!picture.save(path)) {
        std::fprintf(stderr, "quillmere_screenshots: can't write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}
