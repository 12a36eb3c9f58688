#include "gui/dialogs/about_dialog.h"

#include <QDesktopServices>
#include <QEvent>
#include <QMouseEvent>

#include "ui_about_dialog.h"

namespace {

bool OpenWithDesktop(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

}  // namespace

AboutDialog::AboutDialog(const QString& shopAddress, QWidget* parent)
    : QDialog(parent), ui(new Ui::AboutDialog), openUrl_(OpenWithDesktop) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    ui->homepageLink->setText(shopAddress);
    ui->homepageLink->installEventFilter(this);
    // "OK" ends the modal loop with the cancel result, as the close box does.
    connect(ui->okButton, &QPushButton::clicked, this, &QDialog::reject);
}

AboutDialog::~AboutDialog() {
    delete ui;
}

void AboutDialog::setUrlOpener(UrlOpener opener) {
    openUrl_ = opener ? std::move(opener) : UrlOpener(OpenWithDesktop);
}

void AboutDialog::openLink() {
    const QString address = ui->homepageLink->text().trimmed();
    if (address.isEmpty()) {
        return;
    }
    if (openUrl_(QUrl(address))) {
        linkVisited_ = true;
        ui->homepageLink->setStyleSheet(QStringLiteral("color: rgb(128, 0, 128);"));
    }
}

void AboutDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) ui->retranslateUi(this);
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event) {
    // A click: pressed and released over the label.
    if (watched == ui->homepageLink && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            ui->homepageLink->rect().contains(mouse->position().toPoint())) {
            openLink();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
