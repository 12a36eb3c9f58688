// The embedded web browser as the main window uses it: load an address typed
// as text, read the current address, read the top-level document's body
// markup, and a signal for every completed top-level document. The script
// dialogs of a page (alert, confirm, prompt) are captioned in the window's
// language, and its menu follows a change of language.
#pragma once

#include <QString>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <optional>

class WebBrowser : public QWebEngineView {
    Q_OBJECT

public:
    explicit WebBrowser(QWidget* parent = nullptr);
    ~WebBrowser() override;

    // Asks the engine to load `address` and returns at once; the outcome arrives
    // later through documentCompleted(). The text goes to the engine as given: it is
    // not trimmed and no scheme is added (the engine percent-encodes what needs
    // it, so "/s?wd=中文 a+b" goes out as "/s?wd=%E4%B8%AD%E6%96%87%20a+b").
    // An address without a scheme ("www.example.com", "not a url") loads the
    // blank page: it completes with ok true and address() "about:blank". (The
    // browse page's address box reads what is typed as a person means it
    // before it gets here: "www.example.com" arrives as http://www.example.com.)
    // An empty address, or one that is not a valid address at all ("http://",
    // "ht tp://x"), loads nothing and emits nothing.
    // Starting a new load while one is under way drops the old one silently: it
    // emits no documentCompleted of its own.
    void load(const QString& address);
    using QWebEngineView::load;

    // The top-level address, fully percent-encoded as it goes on the wire; empty
    // before the first navigation. After a failed load it is the address that
    // failed (the view then shows the engine's error page).
    QString address() const;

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
    // If this browser is destroyed before the answer arrives, the callback is
    // never called.
    void bodyMarkup(std::function<void(std::optional<QString>)> callback);

protected:
    // A change of language: the page's actions (the browser's menu), which
    // the engine words once, when each is first asked for, are said again.
    void changeEvent(QEvent* event) override;

signals:
    // Once for every top-level load that ends: ok is false when the load failed
    // (unreachable host, an HTTP error status such as 404) or was stopped; the
    // view then shows an error page or the server's error body. Frames and
    // in-page (fragment) navigation do not emit it.
    void documentCompleted(bool ok);

private:
    // Cleared in the destructor, before the engine page goes away and hands its
    // pending script callbacks an empty answer.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
