#include "gui/browser/web_browser.h"

#include <QMetaType>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <utility>

namespace {

// Runs in the application's own script world: the page's scripts share the DOM
// with it but not the JavaScript objects, so overriding prototypes or getters
// in the page has no effect here. Engines show plain-text and image addresses
// inside a document of their own making; those don't count as HTML bodies.
constexpr char kBodyMarkupScript[] = R"JS(
(function () {
    var d = document;
    if (!d) return null;
    var type = d.contentType;
    if (type !== 'text/html' && type !== 'application/xhtml+xml') return null;
    var body = d.body;
    if (!body) return null;
    return body.outerHTML;
})()
)JS";

}  // namespace

WebBrowser::WebBrowser(QWidget* parent) : QWebEngineView(parent) {
    // The view's own signal follows the top-level load of whatever page it shows.
    connect(this, &QWebEngineView::loadFinished, this, &WebBrowser::documentCompleted);
}

// The engine answers pending script calls with an empty result while the view
// tears its page down, which is after this body but before QObject's destructor
// would clear a QPointer to us; hence the flag.
WebBrowser::~WebBrowser() {
    *alive_ = false;
}

void WebBrowser::load(const QString& address) {
    QWebEngineView::load(QUrl(address));
}

QString WebBrowser::address() const {
    return url().toString(QUrl::FullyEncoded);
}

void WebBrowser::bodyMarkup(std::function<void(std::optional<QString>)> callback) {
    std::weak_ptr<bool> alive = alive_;
    page()->runJavaScript(QString::fromLatin1(kBodyMarkupScript),
                          QWebEngineScript::ApplicationWorld,
                          [alive, callback = std::move(callback)](const QVariant& result) {
                              auto flag = alive.lock();
                              if (!flag || !*flag) return;
                              if (result.typeId() != QMetaType::QString) {
                                  callback(std::nullopt);
                                  return;
                              }
                              callback(result.toString());
                          });
}
