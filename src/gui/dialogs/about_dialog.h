// The About dialog: the maker, its shop page as a link, and who wrote the
// program. Created on the first click on "About" and kept for the rest of the run.
#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

namespace Ui {
class TFrm_About;
}

class TFrm_About : public QDialog {
    Q_OBJECT

public:
    explicit TFrm_About(QWidget* parent = nullptr);
    ~TFrm_About() override;

    // Opens an address with the desktop's default handler; true on success.
    using UrlOpener = std::function<bool(const QUrl&)>;
    // Replaces how the link label opens its address (QDesktopServices::openUrl
    // by default); an empty opener restores the default.
    void SetUrlOpener(UrlOpener opener);

    // True once the link label has opened its address: it is shown in purple.
    bool LinkVisited() const { return link_visited_; }

    Ui::TFrm_About* ui;

    // "OK": closes the dialog.
    void RzButton1Click();
    // A click on the link label: opens its caption.
    void RzURLLabel1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UrlOpener open_url_;
    bool link_visited_ = false;
};
