// The About dialog: the maker, its shop page as a link, and who wrote the
// program. The main window creates it on the first click on "About" and keeps
// it for the rest of the run.
#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

namespace Ui {
class AboutDialog;
}

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    // `shopAddress` is the link label's caption and the address it opens.
    explicit AboutDialog(const QString& shopAddress, QWidget* parent = nullptr);
    ~AboutDialog() override;

    // Opens an address with the desktop's default handler; true on success.
    using UrlOpener = std::function<bool(const QUrl&)>;
    // Replaces how the link label opens its address (QDesktopServices::openUrl
    // by default); an empty opener restores the default.
    void setUrlOpener(UrlOpener opener);

    // True once the link label has opened its address: it is shown in purple.
    bool linkVisited() const { return linkVisited_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A change of language: the captions are said again.
    void changeEvent(QEvent* event) override;

private slots:
    // A click on the link label: opens its caption.
    void openLink();

private:
    Ui::AboutDialog* ui;
    UrlOpener openUrl_;
    bool linkVisited_ = false;
};
