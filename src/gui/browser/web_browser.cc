#include "gui/browser/web_browser.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QUrl>
#include <QWebEnginePage>

namespace {

// The page's actions with the words the engine gives them in Qt's own
// catalogue (its context and its English text).
struct ActionWords {
    QWebEnginePage::WebAction action;
    const char* context;
    const char* text;
};

constexpr char kMenu[] = "RenderViewContextMenuQt";
constexpr char kPage[] = "QWebEnginePage";
constexpr ActionWords kActionWords[] = {
    {QWebEnginePage::Back, kMenu, "Back"},
    {QWebEnginePage::Forward, kMenu, "Forward"},
    {QWebEnginePage::Stop, kMenu, "Stop"},
    {QWebEnginePage::Reload, kMenu, "Reload"},
    {QWebEnginePage::ReloadAndBypassCache, kPage, "Reload and Bypass Cache"},
    {QWebEnginePage::Cut, kMenu, "Cut"},
    {QWebEnginePage::Copy, kMenu, "Copy"},
    {QWebEnginePage::Paste, kMenu, "Paste"},
    {QWebEnginePage::Undo, kMenu, "Undo"},
    {QWebEnginePage::Redo, kMenu, "Redo"},
    {QWebEnginePage::SelectAll, kMenu, "Select all"},
    {QWebEnginePage::PasteAndMatchStyle, kMenu, "Paste and match style"},
    {QWebEnginePage::OpenLinkInThisWindow, kMenu, "Open link in this window"},
    {QWebEnginePage::OpenLinkInNewWindow, kMenu, "Open link in new window"},
    {QWebEnginePage::OpenLinkInNewTab, kMenu, "Open link in new tab"},
    {QWebEnginePage::OpenLinkInNewBackgroundTab, kPage, "Open link in new background tab"},
    {QWebEnginePage::CopyLinkToClipboard, kMenu, "Copy link address"},
    {QWebEnginePage::DownloadLinkToDisk, kMenu, "Save link"},
    {QWebEnginePage::CopyImageToClipboard, kMenu, "Copy image"},
    {QWebEnginePage::CopyImageUrlToClipboard, kMenu, "Copy image address"},
    {QWebEnginePage::DownloadImageToDisk, kMenu, "Save image"},
    {QWebEnginePage::CopyMediaUrlToClipboard, kMenu, "Copy media address"},
    {QWebEnginePage::ToggleMediaControls, kMenu, "Show controls"},
    {QWebEnginePage::ToggleMediaLoop, kMenu, "Loop"},
    {QWebEnginePage::ToggleMediaPlayPause, kPage, "Toggle Play/Pause"},
    {QWebEnginePage::ToggleMediaMute, kPage, "Toggle Mute"},
    {QWebEnginePage::DownloadMediaToDisk, kMenu, "Save media"},
    {QWebEnginePage::InspectElement, kMenu, "Inspect"},
    {QWebEnginePage::ExitFullScreen, kMenu, "Exit full screen"},
    {QWebEnginePage::SavePage, kMenu, "Save page"},
    {QWebEnginePage::ViewSource, kMenu, "View page source"},
    {QWebEnginePage::Unselect, kPage, "Unselect"},
};

// The engine's page with the script dialogs (alert, confirm, prompt) of a
// page captioned in the window's language; the engine's own captions can't
// be translated.
class ScriptDialogPage : public QWebEnginePage {
public:
    explicit ScriptDialogPage(QObject* parent) : QWebEnginePage(parent) {}

protected:
    void javaScriptAlert(const QUrl& /*origin*/, const QString& message) override {
        QMessageBox::information(QWebEngineView::forPage(this),
                                 WebBrowser::tr("网页消息 - %1").arg(url().toString()),
                                 message.toHtmlEscaped());
    }
    bool javaScriptConfirm(const QUrl& /*origin*/, const QString& message) override {
        return QMessageBox::information(QWebEngineView::forPage(this),
                                        WebBrowser::tr("网页确认 - %1").arg(url().toString()),
                                        message.toHtmlEscaped(),
                                        QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    }
    bool javaScriptPrompt(const QUrl& /*origin*/, const QString& message,
                          const QString& defaultValue, QString* result) override {
        bool ok = false;
        const QString answer = QInputDialog::getText(
            QWebEngineView::forPage(this), WebBrowser::tr("网页提问 - %1").arg(url().toString()),
            message.toHtmlEscaped(), QLineEdit::Normal, defaultValue, &ok);
        if (ok && result != nullptr) *result = answer;
        return ok;
    }
};

}  // namespace

QWebEnginePage* NewWindowPage(QObject* parent) {
    return new ScriptDialogPage(parent);
}

WebBrowser::WebBrowser(QWidget* parent) : QWebEngineView(parent) {
    // The view's own signal follows the top-level load of whatever page it shows.
    connect(this, &QWebEngineView::loadFinished, this, &WebBrowser::documentCompleted);
}

WebBrowser::~WebBrowser() = default;

void WebBrowser::load(const QString& address) {
    QWebEngineView::load(QUrl(address));
}

void WebBrowser::changeEvent(QEvent* event) {
    QWebEngineView::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    for (const ActionWords& words : kActionWords) {
        page()
            ->action(words.action)
            ->setText(QCoreApplication::translate(words.context, words.text));
    }
}

QString WebBrowser::address() const {
    return url().toString(QUrl::FullyEncoded);
}
