#include "gui/main_window/main_window.h"

#include <QEvent>
#include <QFileDialog>
#include <QIcon>
#include <QMenuBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include "gui/browser/web_browser.h"
#include "gui/dialogs/about_dialog.h"
#include "gui/dialogs/keyword_list_dialog.h"
#include "gui/dialogs/parameter_dialog.h"
#include "gui/main_window/batch_runner.h"
#include "gui/main_window/result_collector.h"
#include "gui/main_window/session_keeper.h"
#include "gui/widgets/group_bar_item.h"
#include "gui/widgets/line_list_memo.h"
#include "ui_main_window.h"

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

MainWindow::MainWindow(const MainWindowConfig& config, QWidget* parent)
    : QMainWindow(parent), config_(config), guard_(this) {
    InitResources();

    ui = new Ui::MainWindow;
    ui->setupUi(this);

    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        icon.addFile(QStringLiteral(":/quillmere/icon_%1.png").arg(size), QSize(size, size));
    }
    setWindowIcon(icon);

    // The addresses of the layout are the fixed addresses of this window.
    ui->addressBox->setText(config_.shopAddress);
    ui->addressBox->setCursorPosition(0);
    ui->shopLinkItem->setCaption(config_.shopLinkAddress);
    ui->forumLinkItem->setCaption(config_.forumAddress);
    // What the .ui format can't hold: a caption of blanks only, and the
    // status bar's panes, which its own layout places from the left. The
    // progress pane gives way when the window is too narrow for all three.
    ui->blankSiteItem->setCaption(QStringLiteral("   "));
    ui->marqueePane->setFixedWidth(368);
    ui->journalPane->setFixedWidth(383);
    ui->progressBar->setMinimumWidth(0);
    ui->progressBar->setMaximumWidth(255);
    ui->statusBar->addWidget(ui->marqueePane);
    ui->statusBar->addWidget(ui->journalPane);
    ui->statusBar->addWidget(ui->progressBar, 1);

    resize(kDesignClientWidth, kDesignClientHeight + ui->menuBar->sizeHint().height());

    createComponents();
    connectControls();

    // Last step of the construction: the start page, and the records of an
    // earlier session that ended without a clean exit offered back.
    bannerTimer_->start();
    QTimer::singleShot(0, this, [this] { guard_.run([this] { offerOrphanJournals(); }); });
    guard_.run([this] { ui->webBrowser->Navigate(config_.shopAddress); });
}

MainWindow::~MainWindow() {
    delete ui;
}

ErrorReporter MainWindow::setErrorReporter(ErrorReporter reporter) {
    return guard_.setReporter(std::move(reporter));
}

void MainWindow::createComponents() {
    session_ = new CaptureSession(this);
    pageText_ = new LineListMemo(ui->pageTextBox, this);
    resultList_ = new LineListMemo(ui->resultList, this);
    filteredList_ = new LineListMemo(ui->filteredList, this);
    keeper_ = new SessionKeeper(config_.journalFolder, resultList_, filteredList_, this);

    bannerTimer_ = new QTimer(this);
    bannerTimer_->setObjectName(QStringLiteral("bannerTimer"));
    bannerTimer_->setInterval(config_.bannerIntervalMs);

    progressTimer_ = new QTimer(this);
    progressTimer_->setSingleShot(true);
    progressTimer_->setInterval(50);

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayIcon_ = new QSystemTrayIcon(windowIcon(), this);
        trayIcon_->setObjectName(QStringLiteral("trayIcon"));
        connect(trayIcon_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::DoubleClick) restoreFromTray();
                });
        trayIcon_->show();
    }

    saveDialog_ = new QFileDialog(this, QStringLiteral("Save As"));
    saveDialog_->setObjectName(QStringLiteral("saveDialog"));
    saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
    saveDialog_->setFileMode(QFileDialog::AnyFile);

    parameterDialog_ = new ParameterDialog(this);
    keywordListDialog_ = new KeywordListDialog(this);
    batchRunner_ = new BatchRunner(this);
    batchRunner_->setSearchHost(config_.searchHost);
    batchRunner_->watch(ui->webBrowser->page());
    collector_ = new ResultCollector(resultList_, this);
    // The File menu opens from its own menu-bar item.
    ui->fileMenuItem->setMenu(ui->fileMenu);
    ui->fileMenuItem->setEnabled(true);
    loadSettings();
}

void MainWindow::connectControls() {
    const auto guarded = [this](void (MainWindow::*slot)()) {
        return [this, slot] { guard_.run([this, slot] { (this->*slot)(); }); };
    };
    connect(bannerTimer_, &QTimer::timeout, this, guarded(&MainWindow::collapseBanner));

    connect(ui->openButton, &QPushButton::clicked, this, guarded(&MainWindow::openAddress));
    connect(ui->viewSearchButton, &QPushButton::clicked, this, guarded(&MainWindow::viewSearch));
    connect(ui->batchSearchButton, &QPushButton::clicked, this, guarded(&MainWindow::batchSearch));
    connect(ui->shopLinkItem, &GroupBarItem::clicked, this, guarded(&MainWindow::openShop));
    connect(ui->forumLinkItem, &GroupBarItem::clicked, this, guarded(&MainWindow::openForum));

    connect(ui->webBrowser, &TWebBrowser::DocumentComplete, this,
            [this](bool ok) { guard_.run([this, ok] { documentCompleted(ok); }); });
    connect(ui->saveDataButton, &QPushButton::clicked, this, guarded(&MainWindow::rescanStream));
    connect(session_, &CaptureSession::pageCaptured, this, &MainWindow::showPageText);
    connect(session_, &CaptureSession::recordsFound, this,
            [this](const QStringList& records) { guard_.run([&] { appendRecords(records); }); });
    connect(session_, &CaptureSession::progress, this, &MainWindow::showProgress);
    connect(progressTimer_, &QTimer::timeout, this, &MainWindow::applyProgress);
    connect(session_, &CaptureSession::scanFinished, this,
            [this](qint64 records, const QString& error) {
                guard_.run([&] { finishScan(records, error); });
            });
    connect(keeper_, &SessionKeeper::journalFailed, this, &MainWindow::showJournalFailure);

    connect(resultList_, &LineListMemo::changed, this, guarded(&MainWindow::resultListChanged));
    connect(filteredList_, &LineListMemo::changed, this, guarded(&MainWindow::filteredListChanged));
    connect(ui->filterButton, &QPushButton::clicked, this, guarded(&MainWindow::runLengthFilter));
    connect(ui->clearResultButton, &QPushButton::clicked, this, guarded(&MainWindow::clearResultList));
    connect(ui->clearFilteredButton, &QPushButton::clicked, this, guarded(&MainWindow::clearFilteredList));
    connect(ui->saveResultButton, &QPushButton::clicked, this, guarded(&MainWindow::saveResultList));
    connect(ui->saveFilteredButton, &QPushButton::clicked, this, guarded(&MainWindow::saveFilteredList));

    connect(ui->fileMenuItem, &QAction::triggered, this, guarded(&MainWindow::showParameters));
    connect(ui->aboutAction, &QAction::triggered, this, guarded(&MainWindow::showAbout));

    connectBatchControls();
    connectRecordControls();
}

void MainWindow::collapseBanner() {
    bannerTimer_->stop();
    ui->bannerPanel->hide();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayIcon_ != nullptr &&
        trayIcon_->isVisible()) {
        // Only the notification-area icon stays; hiding after the state
        // change has been handled keeps the window minimised underneath.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) hide();
        });
    }
}

void MainWindow::restoreFromTray() {
    // Back in the state it had before it was minimised: maximised stays maximised.
    if (windowState() & Qt::WindowMaximized) {
        showMaximized();
    } else {
        showNormal();
    }
    raise();
    activateWindow();
}
