#include "tools/screenshots/picture_taking.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QScreen>
#include <QWidget>
#include <cstdio>

#include "gui/browser/web_browser.h"
#include "io/sqlite_record_library.h"
#include "testing/wait_until.h"

namespace {

// The banner stays while the pictures are taken.
constexpr int kBannerMs = 10 * 60 * 1000;

// What the screen shows where `widget` is.
QImage ScreenOf(const QWidget* widget) {
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
        .toImage();
}

bool OfOneColour(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != image.pixel(0, 0)) return false;
        }
    }
    return true;
}

}  // namespace

PictureSite::PictureSite(UiLanguage language) : language_(language) {
    server.setPage("/shop/", "<html><body><p>shop start page</p></body></html>");
    server.setPage("/shop", "<html><body><p>shop link</p></body></html>");
    server.setPage("/forum", "<html><body><p>forum</p></body></html>");
}

bool PictureSite::open() {
    if (!server.start()) {
        std::fprintf(stderr, "quillmere_screenshots: can't listen on 127.0.0.1\n");
        return false;
    }
    MainWindowConfig config = LocalSiteConfig(server, sessions_.path(), kBannerMs);
    // The records captured for the pictures go into a library of their own.
    const std::string library = (sessions_.path() + "/library.sqlite").toStdString();
    config.capture.library = [library]() -> std::unique_ptr<quillmere::RecordLibrary> {
        return std::make_unique<quillmere::SqliteRecordLibrary>(library);
    };
    driver = std::make_unique<MainWindowDriver>(config);
    if (!Require(driver->showOnScreen(), "showing the window")) return false;
    driver->window()->move(0, 0);
    driver->setLanguage(language_);
    return true;
}

std::string PictureSite::pictureName(const char* name) const {
    return std::string(name) + (language_ == UiLanguage::English ? "_en.png" : ".png");
}

bool Require(const ::testing::AssertionResult& result, const char* what) {
    if (!result) std::fprintf(stderr, "quillmere_screenshots: %s: %s\n", what, result.message());
    return static_cast<bool>(result);
}

::testing::AssertionResult BrowserPainted(WebBrowser* browser) {
    // Every page pictured has text on it: a browser area of one colour has
    // not been painted yet, and one that differs from the look before is
    // being painted still.
    QImage before;
    return WaitUntil([&] {
        const QImage now = ScreenOf(browser);
        const bool painted = !OfOneColour(now) && now == before;
        before = now;
        return painted;
    });
}

bool SaveScreenOf(QWidget* widget, const QDir& folder, const std::string& file) {
    // What the layouts changed last is painted and handed to the display
    // now; the grab below asks the display after it.
    QCoreApplication::processEvents();
    widget->repaint();
    const QRect area = widget->frameGeometry();
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(
        0, area.x(), area.y(), area.width(), area.height());
    const QString path = folder.filePath(QString::fromStdString(file));
    if (!picture.save(path)) {
        std::fprintf(stderr, "quillmere_screenshots: can't write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}
