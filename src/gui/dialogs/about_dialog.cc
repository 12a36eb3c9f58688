#include "gui/dialogs/frm_about.h"

#include <QDesktopServices>
#include <QMouseEvent>

#include "gui/widgets/handler_guard.h"
#include "ui_frm_about.h"

namespace {

bool OpenWithDesktop(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

}  // namespace

TFrm_About::TFrm_About(QWidget* parent)
    : QDialog(parent), ui(new Ui::TFrm_About), open_url_(OpenWithDesktop) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    ui->RzURLLabel1->installEventFilter(this);
    connect(ui->RzButton1, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { RzButton1Click(); }); });
}

TFrm_About::~TFrm_About() {
    delete ui;
}

void TFrm_About::SetUrlOpener(UrlOpener opener) {
    open_url_ = opener ? std::move(opener) : UrlOpener(OpenWithDesktop);
}

void TFrm_About::RzButton1Click() {
    reject();
}

void TFrm_About::RzURLLabel1Click() {
    const QString address = ui->RzURLLabel1->text().trimmed();
    if (address.isEmpty()) {
        return;
    }
    if (open_url_(QUrl(address))) {
        link_visited_ = true;
        ui->RzURLLabel1->setStyleSheet(QStringLiteral("color: rgb(128, 0, 128);"));
    }
}

bool TFrm_About::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->RzURLLabel1 && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            ui->RzURLLabel1->rect().contains(mouse->position().toPoint())) {
            RunGuarded(this, [this] { RzURLLabel1Click(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
