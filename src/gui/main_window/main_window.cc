#include "gui/main_window/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "gui/browser/web_browser.h"
#include "gui/dialogs/about_dialog.h"
#include "gui/dialogs/instructions_dialog.h"
#include "gui/dialogs/parameter_dialog.h"
#include "gui/language/system_messages.h"
#include "gui/main_window/batch_runner.h"
#include "gui/main_window/capture_controller.h"
#include "gui/main_window/session_keeper.h"
#include "gui/main_window/window_settings.h"
#include "gui/pages/browse_page.h"
#include "gui/pages/main_status_bar.h"
#include "gui/pages/page_settings.h"
#include "gui/pages/results_page.h"
#include "gui/pages/search_page.h"
#include "gui/pages/side_panel.h"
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

// Asks with `buttons` in order; returns the index of the one chosen.
// `escape` is the index that Escape and the box's close button choose, or -1:
// then they choose none, and the answer is -1.
int Ask(QWidget* parent, const QString& text, const QStringList& buttons, int defaultIndex,
        int escape) {
    QMessageBox box(QMessageBox::Question, parent->windowTitle(), text, QMessageBox::NoButton,
                    parent);
    QList<QPushButton*> added;
    for (int i = 0; i < buttons.size(); ++i) {
        const QMessageBox::ButtonRole role = i == escape ? QMessageBox::RejectRole
                                             : i == 0    ? QMessageBox::AcceptRole
                                                         : QMessageBox::DestructiveRole;
        added << box.addButton(buttons[i], role);
    }
    box.setDefaultButton(added.value(defaultIndex));
    if (escape >= 0) {
        box.setEscapeButton(added.value(escape));
    } else {
        // A button nobody sees answers Escape and the close button: no choice.
        QPushButton* none = box.addButton(QMessageBox::Cancel);
        none->hide();
        box.setEscapeButton(none);
    }
    box.exec();
    return static_cast<int>(added.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
}

}  // namespace

MainWindow::MainWindow(const MainWindowConfig& config, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), config_(config), guard_(this) {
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

    controller_ =
        new CaptureController(config_.journalFolder, config_.searchHost,
                              ui->resultsPage->resultList(), ui->resultsPage->filteredList(), this);
    controller_->attachBrowser(ui->browsePage->browser());
    controller_->setRecordParameters([this] { return ui->searchPage->recordParameters(); });
    ui->resultsPage->attach(controller_->resultRows(), controller_->resultCollector(),
                            controller_->sessionKeeper());
    createTrayIcon();
    connectPages();

    ui->searchPage->loadSettings();
    ui->resultsPage->loadSettings();
    controller_->setSkipRepeats(ui->searchPage->skipsRepeats());
    // The settings are written a moment after they change, and at each close.
    settingsWriter_ = std::make_unique<SettingsWriter>(this, [this] { saveSettings(); });
    connect(ui->searchPage, &SearchPage::settingsChanged, this,
            [this] { settingsWriter_->changed(); });
    connect(ui->resultsPage, &ResultsPage::settingsChanged, this,
            [this] { settingsWriter_->changed(); });
    SaveOnClose(this, [this] { settingsWriter_->flush(); });
    controller_->sessionKeeper()->setRetryInterval(config_.storeRetryMs);

    // Last step of the construction: the start page, and the records of an
    // earlier session that ended without a clean exit offered back.
    ui->browsePage->startBanner(config_.bannerIntervalMs);
    QTimer::singleShot(0, this, &MainWindow::offerOrphanJournals);
    ui->browsePage->browser()->load(config_.shopAddress);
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
    connect(capture, &CaptureController::searching, search, &SearchPage::rememberSearch);
    connect(capture, &CaptureController::pageTextChanged, search, &SearchPage::showPageText);
    connect(capture, &CaptureController::batchRunningChanged, search, &SearchPage::setBatchRunning);
    connect(capture, &CaptureController::verificationNeeded, this, &MainWindow::showBrowsePage);

    connect(capture, &CaptureController::progress, status, &MainStatusBar::showProgress);
    connect(capture, &CaptureController::captureStateChanged, status,
            &MainStatusBar::showCaptureState);
    connect(capture, &CaptureController::batchStatusChanged, status,
            &MainStatusBar::showBatchStatus);
    // The store's and the capture's messages come as the io layer words
    // them; the window says them in its language. While the store can't be
    // written the pane counts the records that wait for it, and says when it
    // has caught up.
    SessionKeeper* keeper = capture->sessionKeeper();
    connect(keeper, &SessionKeeper::storeBehind, this,
            [this](qint64 records, const QString& message) {
                journalFailure_ = message;
                recordsBehind_ = records;
                storeCaughtUp_ = false;
                showJournalState();
            });
    connect(keeper, &SessionKeeper::storeCaughtUp, this, [this] {
        journalFailure_.clear();
        recordsBehind_ = 0;
        storeCaughtUp_ = true;
        showJournalState();
    });
    connect(keeper, &SessionKeeper::restoredSessionsLeft, this, [this](const QString& problem) {
        guard_.report(
            tr("上次的会话记录无法删除（%1）：%2")
                .arg(controller_->sessionKeeper()->storeFolder(), SystemMessages::text(problem)));
    });
    status->showCaptureState(capture->captureSession()->isEnabled());

    // Failures are reported once the step that found them has returned, so a
    // message box never opens inside a scan's delivery.
    connect(
        capture, &CaptureController::failed, this,
        [this](const QString& message) { reportFailure(SystemMessages::text(message)); },
        Qt::QueuedConnection);
    connect(results, &ResultsPage::failed, this, &MainWindow::reportFailure);

    connect(ui->exportCsvAction, &QAction::triggered, results, &ResultsPage::exportCsv);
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

void MainWindow::setLanguage(UiLanguage language) {
    const bool change = language != CurrentUiLanguage();
    SetUiLanguage(language);
    (language == UiLanguage::English ? ui->englishAction : ui->chineseAction)->setChecked(true);
    if (change) settingsWriter_->changed();
}

void MainWindow::showJournalState() {
    if (!journalFailure_.isEmpty()) {
        const QString reason = SystemMessages::text(journalFailure_);
        ui->statusBar->showJournalFailure(
            recordsBehind_ > 0 ? tr("%n 条记录尚未存入会话存储：%1", nullptr,
                                    static_cast<int>(std::min<qint64>(recordsBehind_, INT_MAX)))
                                     .arg(reason)
                               : reason);
    } else if (storeCaughtUp_) {
        ui->statusBar->showJournalFailure(tr("会话存储已补写完毕，全部记录均已存入"));
    }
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

void MainWindow::offerOrphanJournals() {
    SessionKeeper* keeper = controller_->sessionKeeper();
    keeper->claimOrphans();
    const qint64 count = keeper->orphanRecordCount();
    const int sessions = keeper->orphanSessionCount();
    // Damaged sessions were put aside, never deleted: say where.
    QString damaged;
    if (!keeper->damagedOrphans().isEmpty()) {
        QStringList named;
        for (const QString& entry : keeper->damagedOrphans()) {
            named << SystemMessages::text(entry);
        }
        damaged =
            tr("上次运行留下的会话记录无法读取，已另存：\n%1").arg(named.join(QLatin1Char('\n')));
    }
    // A batch that was left unfinished can go on where it stopped.
    quillmere::BatchSettings batch;
    quillmere::BatchResume resume;
    const bool unfinished = keeper->orphanBatch(&batch, &resume);
    if (count == 0 && !unfinished) {
        if (!damaged.isEmpty() && !config_.restoreQuestion && !config_.restoreAnswer) {
            guard_.report(damaged);
        }
        keeper->releaseOrphans();
        return;
    }
    QString place;
    if (unfinished) {
        place = tr("批量停在关键字 %1/%2 · 第 %3/%4 页")
                    .arg(resume.keyword_index + 1)
                    .arg(static_cast<qint64>(batch.keywords.size()))
                    .arg(resume.page)
                    .arg(batch.pages_per_keyword);
    }
    using RestoreAnswer = MainWindowConfig::RestoreAnswer;
    RestoreAnswer answer = RestoreAnswer::Leave;
    if (config_.restoreAnswer) {
        answer = config_.restoreAnswer(count, place);
    } else if (config_.restoreQuestion) {
        answer = config_.restoreQuestion(count) ? RestoreAnswer::Restore : RestoreAnswer::Discard;
    } else {
        const int records = static_cast<int>(std::min<qint64>(count, INT_MAX));
        // Several runs: they are named as such, and come back in the order they ran.
        QString text =
            sessions > 1 ? tr("之前有 %1 次运行没有正常退出，共留下了 %n 条未保存的记录"
                              "（按运行的先后恢复）。",
                              nullptr, records)
                               .arg(sessions)
                         : tr("上次运行没有正常退出，留下了 %n 条未保存的记录。", nullptr, records);
        if (unfinished) text += QLatin1Char('\n') + place;
        if (!damaged.isEmpty()) text += QStringLiteral("\n\n") + damaged;
        // No answer (the box was closed): the sessions stay for the next start.
        if (unfinished) {
            const int chosen = Ask(this, text, {tr("恢复并继续"), tr("恢复"), tr("丢弃")}, 0, -1);
            if (chosen >= 0) answer = static_cast<RestoreAnswer>(chosen);
        } else {
            const int chosen = Ask(this, text, {tr("恢复"), tr("丢弃")}, 0, -1);
            if (chosen >= 0) answer = chosen == 0 ? RestoreAnswer::Restore : RestoreAnswer::Discard;
        }
    }
    if (answer == RestoreAnswer::Continue && !unfinished) answer = RestoreAnswer::Restore;
    QString problem;
    if (answer == RestoreAnswer::Continue || answer == RestoreAnswer::Restore) {
        const SessionKeeper::Restored restored = keeper->restoreOrphans();
        // The records are back in the list; only this session's store can't
        // hold them yet, and the earlier sessions stay until it does.
        if (!restored.notStored.isEmpty()) {
            guard_.report(
                tr("恢复的记录暂时无法存入本次的会话存储：%1\n上次的会话记录会保留在"
                   "“%2”中，直到这些记录存入为止。")
                    .arg(SystemMessages::text(restored.notStored), keeper->storeFolder()));
        }
        problem = restored.notRemoved;
    }
    if (answer == RestoreAnswer::Discard) problem = keeper->discardOrphans();
    keeper->releaseOrphans();
    // Said once; this run offers nothing again, and the next start will.
    if (!problem.isEmpty()) {
        guard_.report(tr("上次的会话记录无法删除（%1）：%2")
                          .arg(keeper->storeFolder(), SystemMessages::text(problem)));
    }
    // The records are back first; then the batch goes on from its place.
    if (answer == RestoreAnswer::Continue) controller_->resumeBatch(batch, resume);
}

void MainWindow::callAttention(const QString& title, const QString& text) {
    QApplication::alert(this);
    if (trayIcon_ != nullptr && trayIcon_->isVisible() && QSystemTrayIcon::supportsMessages()) {
        trayIcon_->showMessage(title, text);
    }
}

void MainWindow::closeForSignal() {
    closingForSignal_ = true;
    SessionKeeper* keeper = controller_->sessionKeeper();
    // The unsaved lines wait for the next start in the store, which then
    // offers them back.
    if (keeper->hasUnsavedLines()) {
        keeper->keepStoreForNextStart();
    } else {
        keeper->waitForStore();
    }
    close();
}

void MainWindow::endOnTerminationSignals() {
    std::string err;
    const int fd = quillmere::WatchTerminationSignals(&err);
    if (fd < 0) {
        qWarning("%s", err.c_str());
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
    if (!closingForSignal_ && controller_->sessionKeeper()->hasUnsavedLines()) {
        const bool close = config_.closeQuestion
                               ? config_.closeQuestion()
                               : Ask(this, tr("记录列表中有尚未保存的记录，确定要退出吗？"),
                                     {tr("退出"), tr("取消")}, 1, 1) == 0;
        if (!close) {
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
        showJournalState();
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
