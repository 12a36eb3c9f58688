#include "gui/main_window/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "capture/batch_runner.h"
#include "capture/capture_controller.h"
#include "capture/capture_stream.h"
#include "capture/page_source.h"
#include "capture/result_rows.h"
#include "capture/session_recovery.h"
#include "capture/session_writer.h"
#include "gui/browser/web_browser.h"
#include "gui/dialogs/about_dialog.h"
#include "gui/dialogs/answerer.h"
#include "gui/dialogs/instructions_dialog.h"
#include "gui/dialogs/parameter_dialog.h"
#include "gui/dialogs/restore_offer.h"
#include "gui/language/system_messages.h"
#include "gui/library/library_window.h"
#include "gui/main_window/window_settings.h"
#include "gui/pages/browse_page.h"
#include "gui/pages/main_status_bar.h"
#include "gui/pages/page_settings.h"
#include "gui/pages/results_page.h"
#include "gui/pages/search_page.h"
#include "gui/pages/side_panel.h"
#include "io/sqlite_record_library.h"
#include "io/termination_signals.h"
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

// Where the language is remembered.
constexpr char kLanguageKey[] = "window/language";

}  // namespace

MainWindow::MainWindow(CaptureController* capture, const MainWindowConfig& config, QWidget* parent)
    : QMainWindow(parent),
      ui(new Ui::MainWindow),
      config_(config),
      guard_(this),
      controller_(capture) {
    // Every question is asked through one answerer: the config's, or one
    // that shows the boxes.
    if (config_.answerer == nullptr) config_.answerer = std::make_shared<DialogAnswerer>();
    InitResources();
    // The language goes first, so that every text is made in it: 中文 unless
    // English was chosen, whatever the system's locale.
    {
        const SettingsStore store;
        SetUiLanguage(UiLanguageFromKey(store.value(QLatin1String(kLanguageKey)).toString())
                          .value_or(UiLanguage::Chinese));
    }
    ui->setupUi(this);

    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        icon.addFile(QStringLiteral(":/quillmere/icon_%1.png").arg(size), QSize(size, size));
    }
    setWindowIcon(icon);

    // The addresses of the layout are the fixed addresses of this window.
    ui->browsePage->showAddress(config_.shopAddress);
    ui->sidePanel->setLinks(config_.shopLinkAddress, config_.forumAddress);
    // The File menu opens from its own menu-bar item.
    ui->fileMenuItem->setMenu(ui->fileMenu);
    ui->fileMenuItem->setEnabled(true);
    // So does 语言(Language): 中文 or English, one of them ticked.
    ui->languageMenuItem->setMenu(ui->languageMenu);
    auto* languages = new QActionGroup(this);
    languages->addAction(ui->chineseAction);
    languages->addAction(ui->englishAction);
    (CurrentUiLanguage() == UiLanguage::English ? ui->englishAction : ui->chineseAction)
        ->setChecked(true);

    resize(kDesignClientWidth, kDesignClientHeight + ui->menuBar->sizeHint().height());

    // The browser shows the capture's pages; the result list shows its rows.
    ui->browsePage->browser()->setPage(controller_->pageSource()->page());
    controller_->setScanParameters([this] { return ui->searchPage->scanParameters(); });
    ui->resultsPage->attach(controller_->resultRows(), controller_->resultCollector());
    // The filtered list is kept in the session store too, and restored with it.
    controller_->keepFilteredRows(ui->resultsPage->filteredRows());
    ui->resultsPage->setAnswerer(config_.answerer.get());
    ui->searchPage->setAnswerer(config_.answerer.get());
    createTrayIcon();
    // The engines the search page offers are the capture's; they are chosen
    // before the settings say which were ticked.
    ui->searchPage->setEngines(controller_->engineCatalog());
    connectPages();

    ui->searchPage->loadSettings();
    controller_->setEngines(ui->searchPage->chosenEngines());
    reportEngineProblems();
    ui->resultsPage->loadSettings();
    controller_->setSkipRepeats(ui->searchPage->skipsRepeats());
    controller_->setNewOnly(ui->searchPage->newOnly());
    // The settings are written a moment after they change, and at each close.
    settingsWriter_ = std::make_unique<SettingsWriter>(this, [this] { saveSettings(); });
    connect(ui->searchPage, &SearchPage::settingsChanged, this,
            [this] { settingsWriter_->changed(); });
    connect(ui->resultsPage, &ResultsPage::settingsChanged, this,
            [this] { settingsWriter_->changed(); });
    SaveOnClose(this, [this] { settingsWriter_->flush(); });

    // Last step of the construction: the start page, and the records of an
    // earlier session that ended without a clean exit offered back.
    ui->browsePage->startBanner(config_.bannerIntervalMs);
    QTimer::singleShot(0, this, &MainWindow::offerEarlierSessions);
    controller_->pageSource()->load(config_.shopAddress);
}

MainWindow::~MainWindow() {
    delete ui;
}

BrowsePage* MainWindow::browsePage() const {
    return ui->browsePage;
}

SearchPage* MainWindow::searchPage() const {
    return ui->searchPage;
}

ResultsPage* MainWindow::resultsPage() const {
    return ui->resultsPage;
}

SidePanel* MainWindow::sidePanel() const {
    return ui->sidePanel;
}

MainStatusBar* MainWindow::mainStatusBar() const {
    return ui->statusBar;
}

ErrorReporter MainWindow::setErrorReporter(ErrorReporter reporter) {
    return guard_.setReporter(std::move(reporter));
}

void MainWindow::createTrayIcon() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    trayIcon_ = new QSystemTrayIcon(windowIcon(), this);
    trayIcon_->setObjectName(QStringLiteral("trayIcon"));
    connect(trayIcon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick) restoreFromTray();
            });
    trayIcon_->show();
}

void MainWindow::connectPages() {
    BrowsePage* browse = ui->browsePage;
    SearchPage* search = ui->searchPage;
    ResultsPage* results = ui->resultsPage;
    MainStatusBar* status = ui->statusBar;
    CaptureController* capture = controller_;

    connect(browse, &BrowsePage::openRequested, capture, &CaptureController::openAddress);
    connect(ui->sidePanel, &SidePanel::linkActivated, capture,
            [capture](const QUrl& address) { capture->openAddress(address.toString()); });
    connect(capture, &CaptureController::addressChanged, browse, &BrowsePage::showAddress);

    connect(search, &SearchPage::enginesChanged, capture, &CaptureController::setEngines);
    connect(search, &SearchPage::viewSearchRequested, capture, &CaptureController::viewSearch);
    connect(search, &SearchPage::viewSearchRequested, this, &MainWindow::showBrowsePage);
    connect(search, &SearchPage::batchRequested, capture, &CaptureController::startBatch);
    connect(search, &SearchPage::stopRequested, capture, &CaptureController::stopBatch);
    connect(search, &SearchPage::continueRequested, capture, &CaptureController::continueBatch);
    connect(capture, &CaptureController::continuableChanged, search, &SearchPage::setContinuable);
    connect(capture, &CaptureController::skipRepeatsRestored, search, &SearchPage::setSkipRepeats);
    connect(capture, &CaptureController::attentionNeeded, this, &MainWindow::callAttention);
    connect(search, &SearchPage::rescanRequested, capture, &CaptureController::rescanStream);
    connect(search, &SearchPage::skipRepeatsChanged, capture, &CaptureController::setSkipRepeats);
    connect(search, &SearchPage::newOnlyChanged, capture, &CaptureController::setNewOnly);
    connect(capture, &CaptureController::searching, search, &SearchPage::rememberSearch);
    connect(capture, &CaptureController::pageTextChanged, search, &SearchPage::showPageText);
    connect(capture, &CaptureController::batchRunningChanged, search, &SearchPage::setBatchRunning);
    connect(capture, &CaptureController::verificationNeeded, this, &MainWindow::showBrowsePage);

    connect(capture, &CaptureController::progress, status, &MainStatusBar::showProgress);
    connect(ui->resultsPage, &ResultsPage::pasteProgress, status, &MainStatusBar::showProgress);
    connect(capture, &CaptureController::captureStateChanged, status,
            &MainStatusBar::showCaptureState);
    connect(capture, &CaptureController::batchStatusChanged, status,
            &MainStatusBar::showBatchStatus);
    // The store's and the capture's failures come as the io layer's
    // IoError; the window says them in its language. While the store can't
    // be written the pane counts the records that wait for it, and says when
    // it has caught up.
    SessionWriter* writer = capture->sessionWriter();
    connect(writer, &SessionWriter::storeBehind, this,
            [this](qint64 records, const quillmere::IoError& error) {
                storeFailure_ = error;
                recordsBehind_ = records;
                storeCaughtUp_ = false;
                showStoreState();
            });
    connect(writer, &SessionWriter::storeCaughtUp, this, [this] {
        storeFailure_ = {};
        recordsBehind_ = 0;
        storeCaughtUp_ = true;
        showStoreState();
    });
    connect(capture, &CaptureController::restoredSessionsLeft, this,
            [this](const quillmere::IoError& problem) {
                guard_.report(RestoreOffer::notRemovedText(
                    problem, controller_->sessionRecovery()->folder()));
            });
    status->showCaptureState(capture->captureStream()->isEnabled());

    // Failures are reported once the step that found them has returned, so a
    // message box never opens inside a scan's delivery.
    connect(
        capture, &CaptureController::failed, this,
        [this](const quillmere::IoError& error) { reportFailure(SystemMessages::text(error)); },
        Qt::QueuedConnection);
    connect(results, &ResultsPage::failed, this, &MainWindow::reportFailure);
    // The record library: a damaged one was kept aside (said once for each
    // file); one that can't be used is said once, and the status bar says
    // that "只采新记录" now compares with this session only.
    connect(
        capture, &CaptureController::libraryDamaged, this,
        [this](const QString& keptAs) {
            reportFailure(tr("记录库已损坏，已改名保存为“%1”（没有删除），并新建了一个空的记录库。")
                              .arg(keptAs));
        },
        Qt::QueuedConnection);
    connect(
        capture, &CaptureController::libraryFailed, this,
        [this](const quillmere::IoError& error) {
            libraryUnusable_ = true;
            showStoreState();
            reportFailure(tr("记录库无法使用，采集照常进行，但记录不再存入记录库；"
                             "“只采新记录”只与本次会话比较。\n%1")
                              .arg(SystemMessages::text(error)));
        },
        Qt::QueuedConnection);

    // A library on a server that can't be reached: the status bar says so
    // until the pages that waited are in.
    connect(capture, &CaptureController::libraryAway, this, [this](const quillmere::IoError&) {
        libraryAway_ = true;
        showStoreState();
    });
    connect(capture, &CaptureController::libraryBack, this, [this] {
        libraryAway_ = false;
        libraryCaughtUp_ = true;
        showStoreState();
    });

    connect(ui->saveResultAction, &QAction::triggered, results, &ResultsPage::saveResultList);
    connect(ui->exportCsvAction, &QAction::triggered, results, &ResultsPage::exportCsv);
    connect(ui->filterAction, &QAction::triggered, this, [this, results] {
        ui->pageTabs->setCurrentWidget(results);
        results->runFilter();
    });
    // Esc stops a running batch, as "停止" does; a dialog that is open takes
    // its Esc for itself.
    connect(ui->stopBatchAction, &QAction::triggered, capture, &CaptureController::stopBatch);
    connect(capture, &CaptureController::batchRunningChanged, ui->stopBatchAction,
            [this](bool running) { ui->stopBatchAction->setEnabled(running); });
    // Their keys work while the menu is closed too.
    addActions({ui->saveResultAction, ui->exportCsvAction, ui->filterAction, ui->stopBatchAction});
    // Ctrl+L: the address box, as in browsers.
    auto* toAddress = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    connect(toAddress, &QShortcut::activated, this, [this] {
        ui->pageTabs->setCurrentWidget(ui->browsePage);
        ui->browsePage->focusAddress();
    });
    connect(ui->libraryAction, &QAction::triggered, this, &MainWindow::showLibrary);
    ui->libraryAction->setEnabled(static_cast<bool>(config_.capture.library));
    connect(ui->clearHistoryAction, &QAction::triggered, this, &MainWindow::clearHistories);
    connect(ui->quitAction, &QAction::triggered, this, &QWidget::close);
    connect(ui->fileMenuItem, &QAction::triggered, this, &MainWindow::showParameters);
    connect(ui->aboutAction, &QAction::triggered, this, &MainWindow::showAbout);
    connect(ui->instructionsMenuItem, &QAction::triggered, this, &MainWindow::showInstructions);
    connect(ui->chineseAction, &QAction::triggered, this,
            [this] { setLanguage(UiLanguage::Chinese); });
    connect(ui->englishAction, &QAction::triggered, this,
            [this] { setLanguage(UiLanguage::English); });
}

void MainWindow::placeOnScreen(const QScreen& screen) {
    const QRect area = screen.availableGeometry();
    // The window manager's frame is known once the window is shown; until
    // then it counts as nothing.
    const QSize frame = frameGeometry().size() - size();
    resize(size().boundedTo(area.size() - frame).expandedTo(minimumSizeHint()));
    QRect outer = frameGeometry();
    outer.moveCenter(area.center());
    move(outer.topLeft());
}

void MainWindow::setLanguage(UiLanguage language) {
    const bool change = language != CurrentUiLanguage();
    SetUiLanguage(language);
    (language == UiLanguage::English ? ui->englishAction : ui->chineseAction)->setChecked(true);
    if (change) settingsWriter_->changed();
}

void MainWindow::showStoreState() {
    if (storeFailure_) {
        const QString reason = SystemMessages::text(storeFailure_);
        ui->statusBar->showStoreFailure(
            recordsBehind_ > 0 ? tr("%n 条记录尚未存入会话存储：%1", nullptr,
                                    static_cast<int>(std::min<qint64>(recordsBehind_, INT_MAX)))
                                     .arg(reason)
                               : reason);
    } else if (libraryUnusable_) {
        ui->statusBar->showStoreFailure(tr("记录库无法使用：只采新记录只与本次会话比较"));
    } else if (libraryAway_) {
        ui->statusBar->showStoreFailure(
            tr("记录库服务器连接中断，正在重试：只采新记录暂只与本次会话比较"));
    } else if (libraryCaughtUp_) {
        ui->statusBar->showStoreFailure(tr("记录库服务器已重新连接，积压的记录均已写入"));
    } else if (storeCaughtUp_) {
        ui->statusBar->showStoreFailure(tr("会话存储已补写完毕，全部记录均已存入"));
    }
}

void MainWindow::reportEngineProblems() {
    // Engine files that are not valid were left out: said once, at start,
    // each with its file, line and what is wrong.
    QStringList lines;
    for (const EngineProblem& problem : controller_->engineCatalog().problems()) {
        lines << tr("引擎文件无效，已略去：%1").arg(problem.message());
    }
    if (lines.isEmpty()) return;
    const QString text = lines.join(QLatin1Char('\n'));
    ui->statusBar->showMessage(text);
    ui->statusBar->setToolTip(text);
}

void MainWindow::showBrowsePage() {
    ui->pageTabs->setCurrentWidget(ui->browsePage);
}

void MainWindow::showParameters() {
    if (parameterDialog_ == nullptr) parameterDialog_ = new ParameterDialog(this);
    parameterDialog_->exec();
}

void MainWindow::showAbout() {
    if (aboutDialog_ == nullptr) aboutDialog_ = new AboutDialog(config_.shopAddress, this);
    aboutDialog_->exec();
}

void MainWindow::showInstructions() {
    // Made once, in the language in force; it follows later changes itself.
    if (instructionsDialog_ == nullptr) instructionsDialog_ = new InstructionsDialog(this);
    instructionsDialog_->show();
    instructionsDialog_->raise();
    instructionsDialog_->activateWindow();
}

void MainWindow::showLibrary() {
    // Made once, over a library object of its own (the capture writes
    // through another, on its writer's thread).
    if (libraryWindow_ == nullptr) {
        auto library = config_.capture.library ? config_.capture.library() : nullptr;
        if (library == nullptr) return;
        libraryWindow_ = new LibraryWindow(std::move(library), config_.answerer.get(), this);
        connect(libraryWindow_, &LibraryWindow::addRowsToResults, this,
                [this](const std::vector<quillmere::RecordRow>& rows) {
                    controller_->resultRows()->appendRows(rows);
                });
        SettingsStore store;
        libraryWindow_->setLocation(store.value(kLibraryLocationKey).toString(),
                                    QString::fromStdString(quillmere::DefaultLibraryPath()));
        connect(libraryWindow_, &LibraryWindow::locationChosen, this, [](const QString& location) {
            SettingsStore store;
            store.setValue(kLibraryLocationKey, location);
        });
    }
    libraryWindow_->show();
    libraryWindow_->raise();
    libraryWindow_->activateWindow();
}

LibraryWindow* MainWindow::libraryWindow() const {
    return libraryWindow_;
}

void MainWindow::clearHistories() {
    ui->searchPage->clearHistories();
}

void MainWindow::saveSettings() {
    QString error;
    {
        SettingsStore store;
        store.setValue(QLatin1String(kLanguageKey), UiLanguageKey(CurrentUiLanguage()));
        error = SyncSettings(store);
    }
    if (error.isEmpty()) error = ui->searchPage->saveSettings();
    if (error.isEmpty()) error = ui->resultsPage->saveSettings();
    // Said once a session; the program goes on without them.
    if (!error.isEmpty() && !settingsFailureReported_) {
        settingsFailureReported_ = true;
        guard_.report(tr("设置无法保存：%1").arg(error));
    }
}

void MainWindow::reportFailure(const QString& message) {
    guard_.report(message);
}

void MainWindow::offerEarlierSessions() {
    SessionRecovery* recovery = controller_->sessionRecovery();
    const EarlierSessions found = recovery->claim();
    // Interrupted unattended runs are named in the offer, and left to them.
    const int unattendedRuns = recovery->interruptedUnattendedRuns();
    const RestoreOffer offer(this, found, config_.answerer.get(), unattendedRuns);
    if (!offer.offers()) {
        // Nothing of the window's own to offer: the runs are named in the
        // status bar instead.
        if (unattendedRuns > 0) {
            ui->statusBar->showMessage(RestoreOffer::unattendedRunsText(unattendedRuns));
        }
        // Damaged sessions put aside, and those that could not be claimed or
        // put aside, are said even when nothing is offered.
        if (const QString notice = offer.notice(); !notice.isEmpty()) guard_.report(notice);
        recovery->release();
        return;
    }
    const RestoreAnswer answer = offer.ask();
    quillmere::IoError problem;
    if (answer == RestoreAnswer::Continue || answer == RestoreAnswer::Restore) {
        const CaptureController::Restored restored = controller_->restoreEarlierSessions();
        // The records are back in the list; only this run's store can't hold
        // them yet, and the earlier sessions stay until it does.
        if (restored.notStored) {
            guard_.report(RestoreOffer::notStoredText(restored.notStored, recovery->folder()));
        }
        problem = restored.notRemoved;
    }
    if (answer == RestoreAnswer::Discard) problem = recovery->discard();
    recovery->release();
    // Said once; this run offers nothing again, and the next start will.
    if (problem) guard_.report(RestoreOffer::notRemovedText(problem, recovery->folder()));
    // The records are back first; then the batch goes on from its place.
    if (answer == RestoreAnswer::Continue) {
        controller_->resumeBatch(found.batch->settings, found.batch->resume);
    }
}

void MainWindow::callAttention(const QString& title, const QString& text) {
    QApplication::alert(this);
    if (trayIcon_ != nullptr && trayIcon_->isVisible() && QSystemTrayIcon::supportsMessages()) {
        trayIcon_->showMessage(title, text);
    }
}

void MainWindow::closeForSignal() {
    closingForSignal_ = true;
    SessionWriter* writer = controller_->sessionWriter();
    // The unsaved lines wait for the next start in the store, which then
    // offers them back.
    if (ui->resultsPage->hasUnsavedLines()) {
        writer->keepStoreForNextStart();
    } else {
        writer->waitForStore();
    }
    close();
}

void MainWindow::endOnTerminationSignals() {
    quillmere::IoError err;
    const int fd = quillmere::WatchTerminationSignals(&err);
    if (fd < 0) {
        qWarning("%s", qPrintable(SystemMessages::text(err)));
        return;
    }
    auto* watcher = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(watcher, &QSocketNotifier::activated, this, [this, fd] {
        if (quillmere::TakeTerminationSignal(fd) == 0) return;
        closeForSignal();
        // Every event loop ends, a dialog's too (quit() would wait for the
        // main loop's exec, which may not be running).
        QCoreApplication::exit(0);
    });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closingForSignal_ && ui->resultsPage->hasUnsavedLines()) {
        Question question;
        question.topic = Question::Topic::Close;
        question.text = tr("记录列表中有尚未保存的记录，确定要退出吗？");
        question.buttons = {tr("退出"), tr("取消")};
        question.defaultButton = 1;
        question.escapeButton = 1;
        if (config_.answerer->ask(this, question) != 0) {
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        RetranslateQtWidgets(this);
        // What the panes say was put together from states, not from the .ui.
        if (controller_ != nullptr) {
            ui->statusBar->showBatchStatus(controller_->batchRunner()->statusText());
        }
        showStoreState();
        (CurrentUiLanguage() == UiLanguage::English ? ui->englishAction : ui->chineseAction)
            ->setChecked(true);
    }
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
