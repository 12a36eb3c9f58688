// Waiting until the browser has answered every script call made before: the
// engine answers the calls of one page in the order they were made, so once
// a call of our own comes back (in the script world where the capture reads
// the body markup), a capture's read of the body markup issued earlier has
// come back too. "Nothing happened" is then checked at once, instead of after
// a fixed sleep.
#pragma once

#include <gtest/gtest.h>

#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <memory>

#include "gui/browser/web_browser.h"
#include "testing/wait_until.h"

inline ::testing::AssertionResult BrowserSettled(WebBrowser* browser, int timeout_ms = 20000) {
    auto answered = std::make_shared<bool>(false);
    browser->page()->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                                   [answered](const QVariant&) { *answered = true; });
    return WaitUntil([answered] { return *answered; }, timeout_ms);
}
