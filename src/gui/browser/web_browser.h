// The embedded web browser's view as the window shows it: it shows a web
// engine page that is not its own (the capture's PageSource page, handed to it
// with setPage()), loads an address typed as text, tells the current address,
// and signals every completed top-level document. The script dialogs of a page
// made by NewWindowPage() (alert, confirm, prompt) are captioned in the
// window's language, and the view's menu follows a change of language.
#pragma once

#include <QString>
#include <QWebEngineView>

class QWebEnginePage;

// A web engine page whose script dialogs (alert, confirm, prompt) are
// captioned in the window's language, over the view that shows it; the
// engine's own captions can't be translated.
QWebEnginePage* NewWindowPage(QObject* parent = nullptr);

class WebBrowser : public QWebEngineView {
    Q_OBJECT

public:
    // Shows a page of its own until setPage() gives it one.
    explicit WebBrowser(QWidget* parent = nullptr);
    ~WebBrowser() override;

    // Asks the engine to load `address` in the page shown and returns at once
    // (see PageSource::load: the same rules).
    void load(const QString& address);
    using QWebEngineView::load;

    // The top-level address, fully percent-encoded as it goes on the wire; empty
    // before the first navigation. After a failed load it is the address that
    // failed (the view then shows the engine's error page).
    QString address() const;

protected:
    // A change of language: the page's actions (the browser's menu), which
    // the engine words once, when each is first asked for, are said again.
    void changeEvent(QEvent* event) override;

signals:
    // Once for every top-level load of the page shown that ends: ok is false
    // when the load failed (unreachable host, an HTTP error status such as
    // 404) or was stopped; the view then shows an error page or the server's
    // error body. Frames and in-page (fragment) navigation do not emit it.
    void documentCompleted(bool ok);
};
