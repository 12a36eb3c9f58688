#include "gui/main_window/frm_main.h"

#include <QEvent>
#include <QFileDialog>
#include <QIcon>
#include <QMenuBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>

#include "core/capture_stream.h"
#include "gui/browser/web_browser.h"
#include "gui/dialogs/frm_about.h"
#include "gui/dialogs/frm_setpra.h"
#include "gui/main_window/unit_state.h"
#include "gui/widgets/align_anchors.h"
#include "gui/widgets/handler_guard.h"
#include "gui/widgets/line_list_memo.h"
#include "ui_frm_main.h"

// The compiled-in pictures live in a static library; make sure they are linked.
// (At global scope: the macro declares the resource's initialiser here.)
static void InitResources() {
    Q_INIT_RESOURCE(quillmere);
}

namespace {

// The client area below the menu bar at the design size.
constexpr int kDesignClientWidth = 989;
constexpr int kDesignClientHeight = 534;

}  // namespace

TFrm_main::TFrm_main(const MainWindowConfig& config, QWidget* parent)
    : QMainWindow(parent), config_(config) {
    Frm_main = this;
    InitResources();

    ui = new Ui::TFrm_main;
    ui->setupUi(this);

    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        icon.addFile(QStringLiteral(":/quillmere/icon_%1.png").arg(size), QSize(size, size));
    }
    setWindowIcon(icon);

    // The addresses of the layout are the fixed addresses of this window.
    ui->RzEdit_URL->setText(config_.shopAddress);
    ui->RzGroup4_Item0->setCaption(config_.shopLinkAddress);
    ui->RzGroup2_Item0->setCaption(config_.forumAddress);
    // Captions and margins the .ui format can't hold: a caption of blanks
    // only, and the status bar's 1-pixel inner frame around its panes.
    ui->RzGroup2_Item1->setCaption(QStringLiteral("   "));
    ui->RzStatusBar1->setContentsMargins(1, 1, 1, 1);

    resize(kDesignClientWidth, kDesignClientHeight + ui->mm1->sizeHint().height());
    InstallAlignAnchors(this);

    CreateComponents();
    ConnectHandlers();

    Timer1->start();
    RunGuarded(this, [this] { FormCreate(); });
}

TFrm_main::~TFrm_main() {
    delete ui;
    if (Frm_main == this) {
        Frm_main = nullptr;
    }
    // The dialogs are children of this window and go with it.
    if (Frm_About != nullptr && Frm_About->parent() == this) Frm_About = nullptr;
    if (Frm_SetPra != nullptr && Frm_SetPra->parent() == this) Frm_SetPra = nullptr;
}

void TFrm_main::CreateComponents() {
    Memo1Lines = new LineListMemo(ui->Memo1, this);
    Memo2Lines = new LineListMemo(ui->Memo2, this);
    Memo3Lines = new LineListMemo(ui->Memo3, this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(config_.bannerIntervalMs);

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        RzTrayIcon1 = new QSystemTrayIcon(windowIcon(), this);
        RzTrayIcon1->setObjectName(QStringLiteral("RzTrayIcon1"));
        connect(RzTrayIcon1, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::DoubleClick) {
                        RestoreFromTray();
                    }
                });
        RzTrayIcon1->show();
    }

    RzSaveDialog1 = new QFileDialog(this, QStringLiteral("Save As"));
    RzSaveDialog1->setObjectName(QStringLiteral("RzSaveDialog1"));
    RzSaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    RzSaveDialog1->setFileMode(QFileDialog::AnyFile);
}

void TFrm_main::ConnectHandlers() {
    const auto guarded = [this](void (TFrm_main::*handler)()) {
        return [this, handler] { RunGuarded(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(Timer1, &QTimer::timeout, this, guarded(&TFrm_main::Timer1Timer));
    connect(ui->RzGroup4_Item0, &GroupBarItem::clicked, this,
            guarded(&TFrm_main::RzGroup4Items0Click));
    connect(ui->RzGroup2_Item0, &GroupBarItem::clicked, this,
            guarded(&TFrm_main::RzGroup2Items0Click));
    connect(ui->N2, &QAction::triggered, this, guarded(&TFrm_main::N2Click));
    connect(ui->About1, &QAction::triggered, this, guarded(&TFrm_main::About1Click));
    connect(ui->RzButton10, &QPushButton::clicked, this, guarded(&TFrm_main::RzButton1Click));
    connect(ui->RzButton3, &QPushButton::clicked, this, guarded(&TFrm_main::RzButton3Click));
    connect(ui->RzButton5, &QPushButton::clicked, this, guarded(&TFrm_main::RzButton5Click));
    connect(ui->RzButton2, &QPushButton::clicked, this, guarded(&TFrm_main::RzButton2Click));
    connect(ui->WebBrowser1, &TWebBrowser::DocumentComplete, this,
            [this](bool ok) { RunGuarded(this, [this, ok] { WebBrowser1DocumentComplete(ok); }); });
    connect(Memo2Lines, &LineListMemo::changed, this, guarded(&TFrm_main::Memo2Change));
    connect(Memo3Lines, &LineListMemo::changed, this, guarded(&TFrm_main::Memo3Change));
    connect(ui->RzButton6, &QPushButton::clicked, this, guarded(&TFrm_main::RzButton6Click));
    connect(ui->RzButton8, &QPushButton::clicked, this, guarded(&TFrm_main::RzButton8Click));
    connect(ui->RzButton4, &QPushButton::clicked, this, guarded(&TFrm_main::RzButton4ClearClick));
    connect(ui->RzButton7, &QPushButton::clicked, this, guarded(&TFrm_main::RzButton4Click));
    connect(ui->RzButton9, &QPushButton::clicked, this, guarded(&TFrm_main::RzButton9Click));
}

void TFrm_main::FormCreate() {
    CaptureEnabled = false;
    CaptureStream = std::make_unique<quillmere::CaptureStream>();
    ui->WebBrowser1->Navigate(config_.shopAddress);
}

void TFrm_main::Timer1Timer() {
    Timer1->stop();
    SetAlignedExtent(ui->RzPanel3, 0);
}

void TFrm_main::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && RzTrayIcon1 != nullptr &&
        RzTrayIcon1->isVisible()) {
        // Only the notification-area icon stays; hiding after the state
        // change has been handled keeps the window minimised underneath.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) {
                hide();
            }
        });
    }
}

void TFrm_main::RestoreFromTray() {
    showNormal();
    raise();
    activateWindow();
}
