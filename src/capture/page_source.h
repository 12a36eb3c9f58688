// Where captured pages come from: a web engine page (QWebEnginePage) that
// loads an address, stops, says when a top-level document has completed
// (with its address and title) and reads that document's body markup. The
// window's browser view shows this same page (QWebEngineView::setPage); a run
// without a window uses it as it is.
//
// The web engine needs a QGuiApplication (it crashes under a bare
// QCoreApplication); with Qt's "offscreen" platform it loads pages and runs
// scripts without any display.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QWebEnginePage;

class PageSource : public QObject {
    Q_OBJECT

public:
    // Reads the pages of `page` (null: a page of its own on the default
    // profile); this object becomes its parent.
    explicit PageSource(QWebEnginePage* page = nullptr, QObject* parent = nullptr);
    ~PageSource() override;

    QWebEnginePage* page() const { return page_; }

    // Asks the engine to load `address` and returns at once; the outcome
    // arrives later through completed(). The text goes to the engine as given:
    // it is not trimmed and no scheme is added (the engine percent-encodes what
    // needs it, so "/s?wd=中文 a+b" goes out as "/s?wd=%E4%B8%AD%E6%96%87%20a+b").
    // An address without a scheme ("www.example.com", "not a url") loads the
    // blank page: it completes with ok true and the address "about:blank".
    // An empty address, or one that is not a valid address at all ("http://",
    // "ht tp://x"), loads nothing and emits nothing. Starting a new load while
    // one is under way drops the old one silently: it emits no completed() of
    // its own.
    void load(const QString& address);
    // Stops the load under way; it completes as failed.
    void stop();

    // The top-level address, fully percent-encoded as it goes on the wire;
    // empty before the first navigation. After a failed load it is the
    // address that failed.
    QString address() const;
    QUrl url() const;
    QString title() const;

    // Reads document.body.outerHTML of the top-level document in a script world
    // of its own, so the page's scripts can't change what it reads. The callback
    // runs later on this thread with:
    //  - the markup with the body's own tags, as the engine serialises its DOM
    //    (lower-case tag names, quoted attributes), so an empty body gives
    //    "<body></body>"; a page still loading gives what has arrived so far, an
    //    error page the engine's own markup, and before the first navigation the
    //    blank page gives "<body></body>";
    //  - nullopt when there is no document, the document isn't HTML or XHTML
    //    (plain-text and image addresses, for which the engine builds a body of
    //    its own) or it has no body element.
    // If this object is destroyed before the answer arrives, the callback is
    // never called.
    void bodyMarkup(std::function<void(std::optional<QString>)> callback);

signals:
    // Once for every top-level load that ends: ok is false when the load failed
    // (unreachable host, an HTTP error status such as 404) or was stopped; the
    // page then shows an error page or the server's error body. Frames and
    // in-page (fragment) navigation do not emit it. `url` and `title` are the
    // page's as it completed.
    void completed(bool ok, const QUrl& url, const QString& title);
    // A top-level load began.
    void loadStarted();
    // A top-level load failed: `httpStatus` is the HTTP status when the
    // failure was an error page that did load (404, 500), else 0; `aborted`
    // when another load (or a stop) took its place. The engine says why a
    // load failed only after it reported the failure: this comes after the
    // load's completed().
    void loadFailed(const QUrl& url, int httpStatus, bool aborted);

private:
    QWebEnginePage* page_;
    // Cleared in the destructor, before the engine page goes away and hands its
    // pending script callbacks an empty answer.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
