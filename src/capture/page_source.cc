#include "capture/page_source.h"

#include <QMetaType>
#include <QVariant>
#include <QWebEngineLoadingInfo>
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

PageSource::PageSource(QWebEnginePage* page, QObject* parent)
    : QObject(parent), page_(page != nullptr ? page : new QWebEnginePage(this)) {
    page_->setParent(this);
    connect(page_, &QWebEnginePage::loadFinished, this,
            [this](bool ok) { emit completed(ok, page_->url(), page_->title()); });
    connect(page_, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) {
                if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                    emit loadStarted();
                } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
                    const bool httpStatus =
                        info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
                    // Chromium's "aborted": another load (or a stop) took its place.
                    constexpr int kAborted = -3;
                    emit loadFailed(info.url(), httpStatus ? info.errorCode() : 0,
                                    !httpStatus && info.errorCode() == kAborted);
                }
            });
}

// The engine answers pending script calls with an empty result while its page
// goes, which is after this body; hence the flag.
PageSource::~PageSource() {
    *alive_ = false;
}

void PageSource::load(const QString& address) {
    page_->load(QUrl(address));
}

void PageSource::stop() {
    page_->triggerAction(QWebEnginePage::Stop);
}

QString PageSource::address() const {
    return page_->url().toString(QUrl::FullyEncoded);
}

QUrl PageSource::url() const {
    return page_->url();
}

QString PageSource::title() const {
    return page_->title();
}

void PageSource::bodyMarkup(std::function<void(std::optional<QString>)> callback) {
    std::weak_ptr<bool> alive = alive_;
    page_->runJavaScript(QString::fromLatin1(kBodyMarkupScript), QWebEngineScript::ApplicationWorld,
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
