// A real main window on a local web site: the shop and the forum are pages of
// a server on 127.0.0.1, and the banner delay is long unless a test shortens it.
#pragma once

#include <gtest/gtest.h>

#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <memory>
#include <ostream>

#include "gui/main_window/capture_session.h"
#include "gui/main_window/main_window.h"
#include "gui/main_window/main_window_config.h"
#include "gui/testing/gui_wait.h"
#include "gui/testing/local_http_server.h"
#include "ui_main_window.h"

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
    static constexpr int kLongBannerMs = 10 * 60 * 1000;

    void SetUp() override {
        ASSERT_TRUE(server.start());
        server.setPage("/shop/", "<html><body><p>shop start page</p></body></html>");
        server.setPage("/shop", "<html><body><p>shop link</p></body></html>");
        server.setPage("/forum", "<html><body><p>forum</p></body></html>");
    }

    MainWindowConfig LocalConfig(int banner_ms = kLongBannerMs) const {
        MainWindowConfig config;
        config.shopAddress = server.url("/shop/");
        config.shopLinkAddress = server.url("/shop");
        config.forumAddress = server.url("/forum");
        config.searchHost = QStringLiteral("127.0.0.1:%1").arg(server.port());
        config.bannerIntervalMs = banner_ms;
        // A journal folder of the test's own; closing never asks.
        config.journalFolder = journalDir.path();
        config.closeQuestion = [] { return true; };
        return config;
    }

    // Builds and shows the window at its design size.
    void Open(int banner_ms = kLongBannerMs) {
        window = std::make_unique<MainWindow>(LocalConfig(banner_ms));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    template <typename T = QWidget>
    T* Find(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    // Waits until every capture and rescan queued so far has been scanned
    // and its records shown.
    ::testing::AssertionResult WaitForScans(int timeout_ms = 60000) const {
        return WaitUntil([this] { return window->captureSession()->isIdle(); }, timeout_ms);
    }

    LocalHttpServer server;
    QTemporaryDir journalDir;
    std::unique_ptr<MainWindow> window;
};
