// A real main window on a local web site, driven through MainWindowDriver: the
// shop and the forum are pages of a server on 127.0.0.1, and the banner delay
// is long unless a test shortens it.
#pragma once

#include <gtest/gtest.h>

#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <ostream>

#include "gui/main_window/main_window_config.h"
#include "gui/testing/main_window_driver.h"
#include "testing/local_http_server.h"
#include "testing/wait_until.h"

// Readable failure messages for the Qt values the tests compare.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
inline void PrintTo(const QSize& s, std::ostream* os) {
    *os << s.width() << "x" << s.height();
}

class MainWindowTest : public ::testing::Test {
protected:
    using Page = MainWindowDriver::Page;
    using List = MainWindowDriver::List;

    static constexpr int kLongBannerMs = 10 * 60 * 1000;

    void SetUp() override {
        ASSERT_TRUE(server.start());
        server.setPage("/shop/", "<html><body><p>shop start page</p></body></html>");
        server.setPage("/shop", "<html><body><p>shop link</p></body></html>");
        server.setPage("/forum", "<html><body><p>forum</p></body></html>");
    }

    // The local site's addresses, a session folder of the test's own; closing never asks.
    MainWindowConfig LocalConfig(int banner_ms = kLongBannerMs) const {
        return LocalSiteConfig(server, sessionDir.path(), banner_ms);
    }

    // Builds the window and shows it at its design size.
    void Open(int banner_ms = kLongBannerMs) {
        driver = std::make_unique<MainWindowDriver>(LocalConfig(banner_ms));
        ASSERT_TRUE(driver->show());
    }

    LocalHttpServer server;
    QTemporaryDir sessionDir;
    // Goes first, before the folder and the server it uses.
    std::unique_ptr<MainWindowDriver> driver;
};
