#include "gui/testing/main_window_driver.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWebEnginePage>
#include <cstdlib>

#include "capture/batch_runner.h"
#include "capture/capture_controller.h"
#include "capture/capture_stream.h"
#include "capture/page_source.h"
#include "capture/result_collector.h"
#include "capture/result_rows.h"
#include "capture/session_writer.h"
#include "gui/browser/web_browser.h"
#include "gui/dialogs/about_dialog.h"
#include "gui/dialogs/instructions_dialog.h"
#include "gui/dialogs/keyword_list_dialog.h"
#include "gui/dialogs/parameter_dialog.h"
#include "gui/library/library_model.h"
#include "gui/library/library_window.h"
#include "gui/main_window/main_window.h"
#include "gui/main_window/window_settings.h"
#include "gui/pages/browse_page.h"
#include "gui/pages/results_page.h"
#include "gui/pages/search_page.h"
#include "gui/records/line_list_memo.h"
#include "gui/testing/browser_barrier.h"
#include "gui/testing/given_answers.h"
#include "gui/widgets/group_bar_item.h"
#include "gui/widgets/numeric_edit.h"
#include "testing/local_engines.h"
#include "testing/wait_until.h"

namespace {

// The object names of the three pages, in the order of MainWindowDriver::Page.
const char* const kPageNames[] = {"browsePage", "searchPage", "resultsPage"};

// Ends the program with `message`: what a test, bench or tool drives is not there.
[[noreturn]] void Stop(const QString& message) {
    qFatal("MainWindowDriver: %s", qPrintable(message));
    std::abort();  // qFatal has ended the program already
}

// `config` with `answerer` as whom the window asks.
MainWindowConfig AskingThe(std::shared_ptr<Answerer> answerer, MainWindowConfig config) {
    config.answerer = std::move(answerer);
    return config;
}

}  // namespace

void NoChildNamed(const QObject* root, const char* type, const QString& name) {
    Stop(QStringLiteral("no %1 named \"%2\" in %3 \"%4\"")
             .arg(QString::fromLatin1(type), name,
                  QString::fromLatin1(root->metaObject()->className()), root->objectName()));
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

MainWindowConfig LocalSiteConfig(const LocalHttpServer& server, const QString& sessionFolder,
                                 int bannerMs) {
    return LocalSiteConfig(server.port(), sessionFolder, bannerMs);
}

MainWindowConfig LocalSiteConfig(quint16 port, const QString& sessionFolder, int bannerMs) {
    const QString site = QStringLiteral("http://127.0.0.1:%1").arg(port);
    MainWindowConfig config;
    config.shopAddress = site + QStringLiteral("/shop/");
    config.shopLinkAddress = site + QStringLiteral("/shop");
    config.forumAddress = site + QStringLiteral("/forum");
    config.capture.engines = LocalEngines(port);
    config.bannerIntervalMs = bannerMs;
    config.capture.sessionFolder = sessionFolder;
    return config;
}

void PrintTo(MainWindowDriver::Page page, std::ostream* os) {
    *os << kPageNames[static_cast<int>(page)];
}

void PrintTo(MainWindowDriver::List list, std::ostream* os) {
    static const char* const names[] = {"page text", "result list", "filtered list"};
    *os << names[static_cast<int>(list)];
}

MainWindowDriver::MainWindowDriver(const MainWindowConfig& config)
    : answers_(std::make_shared<GivenAnswers>()),
      pages_(std::make_unique<PageSource>(NewWindowPage())),
      capture_(std::make_unique<CaptureController>(config.capture, pages_.get())),
      window_(std::make_unique<MainWindow>(capture_.get(), AskingThe(answers_, config))) {
    // Closing never asks unless a test wants the question.
    answerClose([] { return true; });
    // What happened since the window was built, for the waits and checks
    // that count it.
    QObject::connect(browser(), &WebBrowser::documentCompleted, window_.get(),
                     [this](bool) { ++pagesCompleted_; });
    QObject::connect(stream(), &CaptureStream::idle, window_.get(), [this] { ++captureIdles_; });
    QObject::connect(stream(), &CaptureStream::progress, window_.get(),
                     [this](int percent) { captureProgress_ << percent; });
    QObject::connect(writer(), &SessionWriter::storeFailed, window_.get(),
                     [this](const quillmere::IoError&) { ++storeFailures_; });
    QObject::connect(bannerTimer(), &QTimer::timeout, window_.get(), [this] { ++bannerTicks_; });
    // Failed pages are retried at once in tests; tests of the pauses set their own.
    setRetryPlan({100, 100}, 60000);
}

void MainWindowDriver::setRetryPlan(const QList<int>& retryDelaysMs, int loadLimitMs) {
    window_->searchPage()->setRetryPlan(retryDelaysMs, loadLimitMs);
}

MainWindowDriver::~MainWindowDriver() = default;

QMainWindow* MainWindowDriver::window() const {
    return window_.get();
}

const MainWindowConfig& MainWindowDriver::config() const {
    return window_->config();
}

::testing::AssertionResult MainWindowDriver::show(int timeout_ms) {
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get(), timeout_ms)) {
        return ::testing::AssertionFailure()
               << "the window was not exposed within " << timeout_ms << " ms";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult MainWindowDriver::showOnScreen(int timeout_ms) {
    window_->placeOnScreen(*QGuiApplication::primaryScreen());
    return show(timeout_ms);
}

::testing::AssertionResult MainWindowDriver::waitForStartPage(int timeout_ms) const {
    return WaitUntil([this] { return pagesCompleted_ > 0; }, timeout_ms);
}

QAction* MainWindowDriver::action(const QString& name) const {
    return ChildNamed<QAction>(window(), name);
}

WebBrowser* MainWindowDriver::browser() const {
    return widget<WebBrowser>(QStringLiteral("webBrowser"));
}

void MainWindowDriver::repeatPageCompleted() {
    emit pages_->completed(true, pages_->url(), pages_->title());
}

// --- The page control.

void MainWindowDriver::showPage(Page page) {
    widget<QTabWidget>(QStringLiteral("pageTabs"))
        ->setCurrentWidget(widget(QString::fromLatin1(kPageNames[static_cast<int>(page)])));
}

MainWindowDriver::Page MainWindowDriver::currentPage() const {
    const QString shown =
        widget<QTabWidget>(QStringLiteral("pageTabs"))->currentWidget()->objectName();
    for (const Page page : {Page::Browse, Page::Search, Page::Results}) {
        if (shown == QString::fromLatin1(kPageNames[static_cast<int>(page)])) return page;
    }
    Stop(QStringLiteral("the page in front, \"%1\", is none of the three pages").arg(shown));
}

// --- Searching and the record parameters.

void MainWindowDriver::setKeyword(const QString& keyword) {
    widget<QComboBox>(QStringLiteral("keywordBox"))->setEditText(keyword);
}

void MainWindowDriver::batchSearch(const QString& keyword) {
    setKeyword(keyword);
    widget<QPushButton>(QStringLiteral("batchSearchButton"))->click();
}

void MainWindowDriver::viewSearch(const QString& keyword) {
    setKeyword(keyword);
    widget<QPushButton>(QStringLiteral("viewSearchButton"))->click();
}

void MainWindowDriver::setPrefix(const QString& prefix) {
    widget<QComboBox>(QStringLiteral("prefixBox"))->setEditText(prefix);
}

void MainWindowDriver::setMarker(const QString& marker) {
    widget<QComboBox>(QStringLiteral("markerBox"))->setEditText(marker);
}

void MainWindowDriver::setWindowLength(qint64 length) {
    widget<NumericEdit>(QStringLiteral("windowLengthEdit"))->setWholeValue(length);
}

void MainWindowDriver::typeWindowLength(const QString& text) {
    widget<NumericEdit>(QStringLiteral("windowLengthEdit"))->setText(text);
}

void MainWindowDriver::pressEnterInKeywordBox() {
    QTest::keyClick(widget<QComboBox>(QStringLiteral("keywordBox"))->lineEdit(), Qt::Key_Return);
}

QString MainWindowDriver::keyword() const {
    return widget<QComboBox>(QStringLiteral("keywordBox"))->currentText();
}

QStringList MainWindowDriver::keywordHistory() const {
    const auto* box = widget<QComboBox>(QStringLiteral("keywordBox"));
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

QString MainWindowDriver::prefix() const {
    return widget<QComboBox>(QStringLiteral("prefixBox"))->currentText();
}

QString MainWindowDriver::marker() const {
    return widget<QComboBox>(QStringLiteral("markerBox"))->currentText();
}

qint64 MainWindowDriver::windowLength() const {
    return widget<NumericEdit>(QStringLiteral("windowLengthEdit"))->wholeValue32();
}

void MainWindowDriver::clearHistories() {
    action(QStringLiteral("clearHistoryAction"))->trigger();
}

void MainWindowDriver::rescan() {
    emit widget<QPushButton>(QStringLiteral("saveDataButton"))->clicked();
}

bool MainWindowDriver::canRescan() const {
    return widget<QPushButton>(QStringLiteral("saveDataButton"))->isEnabled();
}

// --- The address bar and the browser.

void MainWindowDriver::openAddress(const QString& address) {
    widget<QLineEdit>(QStringLiteral("addressBox"))->setText(address);
    widget<QPushButton>(QStringLiteral("openButton"))->click();
}

void MainWindowDriver::clickOpen() {
    widget<QPushButton>(QStringLiteral("openButton"))->click();
}

void MainWindowDriver::enterAddress(const QString& address) {
    auto* box = widget<QLineEdit>(QStringLiteral("addressBox"));
    box->setText(address);
    QTest::keyClick(box, Qt::Key_Return);
}

void MainWindowDriver::goBack() {
    widget<QPushButton>(QStringLiteral("backButton"))->click();
}

void MainWindowDriver::goForward() {
    widget<QPushButton>(QStringLiteral("forwardButton"))->click();
}

void MainWindowDriver::reload() {
    widget<QPushButton>(QStringLiteral("reloadButton"))->click();
}

void MainWindowDriver::clickSideLink(const QString& item) {
    emit widget<GroupBarItem>(item)->clicked();
}

QString MainWindowDriver::address() const {
    return widget<QLineEdit>(QStringLiteral("addressBox"))->text();
}

::testing::AssertionResult MainWindowDriver::waitForAddress(const QString& address,
                                                            int timeout_ms) const {
    return WaitUntil([&] { return this->address() == address; }, timeout_ms);
}

void MainWindowDriver::followLink(const QString& address) {
    browser()->page()->runJavaScript(QStringLiteral("location.href = '%1';").arg(address));
}

::testing::AssertionResult MainWindowDriver::browserSettled() const {
    return BrowserSettled(browser());
}

// --- Capture.

bool MainWindowDriver::captureEnabled() const {
    return stream()->isEnabled();
}

void MainWindowDriver::setCaptureEnabled(bool enabled) {
    stream()->setEnabled(enabled);
}

void MainWindowDriver::captureMarkup(const QString& markup) {
    capture_->captureMarkup(markup);
}

bool MainWindowDriver::captureIdle() const {
    // Scanned, and answered by the record library when there is one.
    return capture_->isIdle();
}

::testing::AssertionResult MainWindowDriver::waitForCapture(int timeout_ms) const {
    // Woken by the session's own "idle", so that a bench that waits for
    // thousands of captures measures them and not a polling step.
    const QDeadlineTimer deadline(timeout_ms);
    while (!stream()->isIdle()) {
        if (deadline.hasExpired()) {
            return ::testing::AssertionFailure()
                   << "the capture was not idle within " << timeout_ms << " ms";
        }
        QEventLoop loop;
        QObject::connect(stream(), &CaptureStream::idle, &loop, &QEventLoop::quit);
        QTimer::singleShot(static_cast<int>(deadline.remainingTime()), &loop, &QEventLoop::quit);
        loop.exec();
    }
    // With a record library, the last records wait for its answer.
    while (!capture_->isIdle()) {
        if (deadline.hasExpired()) {
            return ::testing::AssertionFailure()
                   << "the record library did not answer within " << timeout_ms << " ms";
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return ::testing::AssertionSuccess();
}

int MainWindowDriver::captureIdles() const {
    return captureIdles_;
}

QList<int> MainWindowDriver::captureProgress() const {
    return captureProgress_;
}

qint64 MainWindowDriver::streamSize() const {
    return stream()->size();
}

std::string MainWindowDriver::streamBytes() const {
    return stream()->bytes();
}

// --- The line lists.

QStringList MainWindowDriver::lines(List list) const {
    const LineListMemo* lines = memo(list);
    QStringList out;
    for (qint64 i = 0; i < lines->count(); ++i) out << lines->line(i);
    return out;
}

qint64 MainWindowDriver::lineCount(List list) const {
    return memo(list)->count();
}

QString MainWindowDriver::line(List list, qint64 index) const {
    return memo(list)->line(index);
}

QString MainWindowDriver::text(List list) const {
    return memo(list)->text();
}

std::string MainWindowDriver::bytes(List list) const {
    return memo(list)->bytes();
}

void MainWindowDriver::append(List list, const QString& line) {
    appendLines(list, {line});
}

void MainWindowDriver::appendLines(List list, const QStringList& lines) {
    // Lines put into a list of records are records typed by hand.
    if (ResultRows* bound = rows(list)) {
        bound->append(lines, nullptr);
    } else {
        memo(list)->appendLines(lines);
    }
}

void MainWindowDriver::clearList(List list) {
    if (ResultRows* bound = rows(list)) {
        bound->clear();
    } else {
        memo(list)->clear();
    }
}

void MainWindowDriver::setListText(List list, const QString& text) {
    // Everything selected, then the new text put in its place, as a paste.
    QPlainTextEdit* edit = memo(list)->edit();
    QTextCursor cursor(edit->document());
    cursor.select(QTextCursor::Document);
    cursor.insertFragment(QTextDocumentFragment::fromPlainText(text));
}

void MainWindowDriver::focusControl(const QString& name) {
    QWidget* control = widget(name);
    for (const Page page : {Page::Browse, Page::Search, Page::Results}) {
        if (widget(QString::fromLatin1(kPageNames[static_cast<int>(page)]))
                ->isAncestorOf(control)) {
            showPage(page);
        }
    }
    control->setFocus(Qt::TabFocusReason);
}

void MainWindowDriver::pressKeyOnFocus(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target != nullptr ? target : window(), key, modifiers);
}

QString MainWindowDriver::focusedControl() const {
    // Inner editors of spin and combo boxes have Qt's names or none.
    for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
        const QString name = w->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_"))) return name;
    }
    return QString();
}

void MainWindowDriver::clickIn(List list) {
    // The page that holds the list comes to the front first.
    showPage(list == List::PageText ? Page::Search : Page::Results);
    QPlainTextEdit* edit = memo(list)->edit();
    edit->setFocus();
    QTest::mouseClick(edit->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
}

void MainWindowDriver::pressKey(List list, Qt::Key key, Qt::KeyboardModifiers modifiers,
                                int times) {
    QPlainTextEdit* edit = memo(list)->edit();
    for (int i = 0; i < times; ++i) QTest::keyClick(edit, key, modifiers);
}

void MainWindowDriver::typeText(List list, const QString& text) {
    QTest::keyClicks(memo(list)->edit(), text);
}

void MainWindowDriver::pasteAt(List list, qint64 line, qint64 column, const QString& text) {
    QTextDocument* document = memo(list)->edit()->document();
    // Each paragraph and line separator reads as one line feed: positions match.
    const QString plain = document->toPlainText();
    qsizetype at = 0;
    for (qint64 i = 0; i < line; ++i) {
        at = plain.indexOf(QLatin1Char('\n'), at);
        if (at < 0) Stop(QStringLiteral("no raw line %1 in the %2").arg(line).arg(int(list)));
        ++at;
    }
    QTextCursor cursor(document);
    cursor.setPosition(static_cast<int>(at + column));
    cursor.insertText(text);
}

void MainWindowDriver::pasteAtEnd(List list, const QString& text) {
    QTextCursor cursor(memo(list)->edit()->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

void MainWindowDriver::pasteWithKeys(List list, const QString& text) {
    QApplication::clipboard()->setText(text);
    QPlainTextEdit* edit = memo(list)->edit();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

void MainWindowDriver::placeCursorAtLineEnd(List list, qint64 line) {
    clickIn(list);
    QPlainTextEdit* edit = memo(list)->edit();
    // Each paragraph and line separator reads as one line feed: positions match.
    const QString plain = edit->document()->toPlainText();
    qsizetype at = 0;
    for (qint64 i = 0; i < line; ++i) {
        at = plain.indexOf(QLatin1Char('\n'), at);
        if (at < 0) Stop(QStringLiteral("no raw line %1 in the %2").arg(line).arg(int(list)));
        ++at;
    }
    qsizetype end = plain.indexOf(QLatin1Char('\n'), at);
    if (end < 0) end = plain.size();
    QTextCursor cursor(edit->document());
    cursor.setPosition(static_cast<int>(end));
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
}

void MainWindowDriver::undoIn(List list) {
    QPlainTextEdit* edit = memo(list)->edit();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
}

::testing::AssertionResult MainWindowDriver::chooseFromListMenu(List list,
                                                                const QString& actionName,
                                                                QString* caption) {
    QPlainTextEdit* edit = memo(list)->edit();
    QString found;
    bool chosen = false;
    // The menu runs its own event loop: it is answered from inside it.
    QTimer::singleShot(0, edit, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        for (QAction* entry : menu->actions()) {
            if (entry->objectName() != actionName) continue;
            found = entry->text();
            menu->close();
            if (entry->isEnabled()) {
                entry->trigger();
                chosen = true;
            }
            return;
        }
        menu->close();
    });
    emit edit->customContextMenuRequested(QPoint(5, 5));
    if (caption != nullptr) *caption = found;
    if (found.isEmpty()) {
        return ::testing::AssertionFailure() << "no menu entry " << actionName.toStdString();
    }
    if (!chosen) return ::testing::AssertionFailure() << actionName.toStdString() << " is disabled";
    return ::testing::AssertionSuccess();
}

void MainWindowDriver::goToLine(List list, qint64 index) {
    clickIn(list);
    pressKey(list, Qt::Key_Home, Qt::ControlModifier);
    QPlainTextEdit* edit = memo(list)->edit();
    for (qint64 i = 0; i < index; ++i) QTest::keyClick(edit, Qt::Key_Down);
    pressKey(list, Qt::Key_Home);
}

QWidget* MainWindowDriver::listView(List list) const {
    return memo(list)->edit()->viewport();
}

QMetaObject::Connection MainWindowDriver::onListChanged(List list, QObject* context,
                                                        std::function<void()> changed) {
    return QObject::connect(memo(list), &LineListMemo::changed, context, std::move(changed));
}

// --- The result page.

QString MainWindowDriver::resultCounterText() const {
    return widget<QLabel>(QStringLiteral("resultCounterLabel"))->text();
}

QString MainWindowDriver::filteredCounterText() const {
    return widget<QLabel>(QStringLiteral("filteredCounterLabel"))->text();
}

void MainWindowDriver::filter(qint64 lo, qint64 hi, const QString& required,
                              const QString& excluded) {
    setFilterBounds(lo, hi);
    setFilterWords(required, excluded);
    runFilter();
}

void MainWindowDriver::setFilterWords(const QString& required, const QString& excluded) {
    widget<QLineEdit>(QStringLiteral("requiredWordsBox"))->setText(required);
    widget<QLineEdit>(QStringLiteral("excludeWordsBox"))->setText(excluded);
}

void MainWindowDriver::setFilterBounds(qint64 lo, qint64 hi) {
    widget<NumericEdit>(QStringLiteral("minLengthEdit"))->setWholeValue(lo);
    widget<NumericEdit>(QStringLiteral("maxLengthEdit"))->setWholeValue(hi);
}

void MainWindowDriver::typeFilterBounds(const QString& lo, const QString& hi) {
    widget<NumericEdit>(QStringLiteral("minLengthEdit"))->setText(lo);
    widget<NumericEdit>(QStringLiteral("maxLengthEdit"))->setText(hi);
}

qint64 MainWindowDriver::minLength() const {
    return widget<NumericEdit>(QStringLiteral("minLengthEdit"))->wholeValue();
}

qint64 MainWindowDriver::maxLength() const {
    return widget<NumericEdit>(QStringLiteral("maxLengthEdit"))->wholeValue();
}

QString MainWindowDriver::minLengthText() const {
    return widget<NumericEdit>(QStringLiteral("minLengthEdit"))->text();
}

void MainWindowDriver::runFilter() {
    widget<QPushButton>(QStringLiteral("filterButton"))->click();
}

void MainWindowDriver::clearResults() {
    widget<QPushButton>(QStringLiteral("clearResultButton"))->click();
}

void MainWindowDriver::clearFiltered() {
    widget<QPushButton>(QStringLiteral("clearFilteredButton"))->click();
}

void MainWindowDriver::removeResultRepeats() {
    widget<QPushButton>(QStringLiteral("dedupResultButton"))->click();
}

void MainWindowDriver::removeFilteredRepeats() {
    widget<QPushButton>(QStringLiteral("dedupFilteredButton"))->click();
}

void MainWindowDriver::saveResults() {
    widget<QPushButton>(QStringLiteral("saveResultButton"))->click();
}

void MainWindowDriver::saveFiltered() {
    widget<QPushButton>(QStringLiteral("saveFilteredButton"))->click();
}

void MainWindowDriver::exportCsv() {
    widget<QPushButton>(QStringLiteral("exportCsvButton"))->click();
}

QByteArray MainWindowDriver::csv() const {
    return collector()->csv();
}

void MainWindowDriver::setRecordClock(std::function<QDateTime()> clock) {
    collector()->setClock(std::move(clock));
}

bool MainWindowDriver::skipsRepeats() const {
    return collector()->skipsRepeats();
}

void MainWindowDriver::setSkipRepeats(bool on) {
    auto* check = widget<QCheckBox>(QStringLiteral("dedupOnCaptureCheck"));
    if (check->isChecked() != on) check->click();
}

bool MainWindowDriver::newOnly() const {
    return widget<QCheckBox>(QStringLiteral("newOnlyCheck"))->isChecked();
}

void MainWindowDriver::setNewOnly(bool on) {
    auto* check = widget<QCheckBox>(QStringLiteral("newOnlyCheck"));
    if (check->isChecked() != on) check->click();
}

// --- Questions.

void MainWindowDriver::answerRestore(
    std::function<RestoreAnswer(qint64 records, const QString& batchPlace)> answer) {
    if (!answer) {
        answers().answerQuestions(Question::Topic::Restore, nullptr);
        return;
    }
    answers().answerQuestions(
        Question::Topic::Restore, [answer = std::move(answer)](const Question& question) {
            return RestoreOffer::button(answer(question.records, question.batchPlace),
                                        !question.batchPlace.isEmpty());
        });
}

QStringList MainWindowDriver::restoreQuestions() const {
    return answers().askedTexts(Question::Topic::Restore);
}

void MainWindowDriver::answerClose(std::function<bool()> quit) {
    if (!quit) {
        answers().answerQuestions(Question::Topic::Close, nullptr);
        return;
    }
    answers().answerQuestions(Question::Topic::Close,
                              [quit = std::move(quit)](const Question&) { return quit() ? 0 : 1; });
}

void MainWindowDriver::answerSave(const QString& file) {
    answers().setNextSaveFile(file);
}

void MainWindowDriver::answerReplace(bool replace) {
    answers().setNextReplaceAnswer(replace);
}

int MainWindowDriver::replaceQuestions() const {
    return answers().replaceQuestions();
}

void MainWindowDriver::answerSaveDialog(const QString& file, bool confirmReplace) {
    saveDialogFile_ = file;
    saveDialogConfirm_ = confirmReplace;
    saveDialogStep_ = SaveDialogStep::WaitForDialog;
    if (saveDialogPoll_ == nullptr) {
        // Looks at the modal dialogs from inside their own event loops.
        saveDialogPoll_ = new QTimer(window_.get());
        saveDialogPoll_->setInterval(20);
        QObject::connect(saveDialogPoll_, &QTimer::timeout, window_.get(),
                         [this] { answerSaveDialogStep(); });
    }
    saveDialogPoll_->start();
}

void MainWindowDriver::answerSaveDialogStep() {
    QFileDialog* dialog = saveDialog();
    QWidget* modal = QApplication::activeModalWidget();
    const auto done = [this] {
        saveDialogStep_ = SaveDialogStep::Idle;
        saveDialogPoll_->stop();
    };
    switch (saveDialogStep_) {
        case SaveDialogStep::Idle:
            done();
            return;
        case SaveDialogStep::WaitForDialog: {
            if (modal != dialog || !dialog->isVisible()) return;
            ++saveDialogLog_.shown;
            auto* name = ChildNamed<QLineEdit>(dialog, QStringLiteral("fileNameEdit"));
            saveDialogLog_.proposedNames << name->text();
            if (saveDialogFile_.isEmpty()) {
                done();
                dialog->reject();
                return;
            }
            saveDialogStep_ = SaveDialogStep::WaitForQuestion;
            // The name is typed and accepted in one step: the dialog selects
            // the file it was given once its folder is read, which on a busy
            // machine may come after the name was typed.
            QMetaObject::invokeMethod(
                dialog,
                [dialog, name, file = saveDialogFile_] {
                    name->setText(file);
                    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
                },
                Qt::QueuedConnection);
            return;
        }
        case SaveDialogStep::WaitForQuestion:
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                ++saveDialogLog_.replaceQuestions;
                // Declining goes back to the save dialog; it is cancelled then.
                if (!saveDialogConfirm_) saveDialogStep_ = SaveDialogStep::CancelDialog;
                box->button(saveDialogConfirm_ ? QMessageBox::Yes : QMessageBox::No)->click();
                return;
            }
            // Still the dialog: its accept has not run yet.
            if (modal != dialog) done();
            return;
        case SaveDialogStep::CancelDialog:
            if (modal == dialog) {
                done();
                dialog->reject();
            }
            return;
    }
}

void MainWindowDriver::setSaveWrite(quillmere::WriteFunction write) {
    window_->resultsPage()->setSaveWrite(std::move(write));
}

QMetaObject::Connection MainWindowDriver::onSaveFileChosen(
    QObject* context, std::function<void(const QString&)> chosen) {
    return QObject::connect(window_->resultsPage(), &ResultsPage::saveFileChosen, context,
                            std::move(chosen));
}

ErrorReporter MainWindowDriver::setErrorReporter(ErrorReporter reporter) {
    return window_->setErrorReporter(std::move(reporter));
}

// --- Batches and the status panes.

void MainWindowDriver::setBatch(int pages, int minSeconds, int maxSeconds) {
    widget<QSpinBox>(QStringLiteral("pageCountSpin"))->setValue(pages);
    widget<QSpinBox>(QStringLiteral("delayMinSpin"))->setValue(minSeconds);
    widget<QSpinBox>(QStringLiteral("delayMaxSpin"))->setValue(maxSeconds);
}

int MainWindowDriver::pageCount() const {
    return widget<QSpinBox>(QStringLiteral("pageCountSpin"))->value();
}

int MainWindowDriver::delayMin() const {
    return widget<QSpinBox>(QStringLiteral("delayMinSpin"))->value();
}

int MainWindowDriver::delayMax() const {
    return widget<QSpinBox>(QStringLiteral("delayMaxSpin"))->value();
}

bool MainWindowDriver::canStartBatch() const {
    return widget<QPushButton>(QStringLiteral("batchSearchButton"))->isEnabled();
}

bool MainWindowDriver::canOpenKeywordList() const {
    return widget<QPushButton>(QStringLiteral("keywordListButton"))->isEnabled();
}

bool MainWindowDriver::canStopBatch() const {
    return widget<QPushButton>(QStringLiteral("stopButton"))->isEnabled();
}

KeywordListDialog* MainWindowDriver::openKeywordList() {
    widget<QPushButton>(QStringLiteral("keywordListButton"))->click();
    return keywordListDialog();
}

void MainWindowDriver::fillKeywordList(const QString& lines) {
    ChildNamed<QPlainTextEdit>(keywordListDialog(), QStringLiteral("keywordListEdit"))
        ->setPlainText(lines);
}

void MainWindowDriver::cancelKeywordList() {
    ChildNamed<QPushButton>(keywordListDialog(), QStringLiteral("cancelButton"))->click();
}

namespace {

// The box of a built-in engine that has one.
QString EngineBoxName(const QString& id) {
    if (id == QLatin1String("baidu")) return QStringLiteral("baiduCheck");
    if (id == QLatin1String("google")) return QStringLiteral("googleCheck");
    if (id == QLatin1String("yahoo")) return QStringLiteral("yahooCheck");
    if (id == QLatin1String("sogou")) return QStringLiteral("sosoCheck");
    return QString();
}

}  // namespace

void MainWindowDriver::setEngineTicked(const QString& id, bool on) {
    const QString box = EngineBoxName(id);
    if (!box.isEmpty()) {
        auto* check = widget<QCheckBox>(box);
        if (check->isChecked() != on) check->click();
        return;
    }
    // The list opens from its button; its item is chosen as a click would.
    widget<QPushButton>(QStringLiteral("moreEnginesButton"))->click();
    auto* menu = ChildNamed<QMenu>(window(), QStringLiteral("moreEnginesMenu"));
    auto* item = ChildNamed<QAction>(menu, QStringLiteral("engine_") + id);
    if (item->isChecked() != on) item->trigger();
    menu->close();
}

void MainWindowDriver::chooseEngines(const QStringList& ids) {
    // Ticks first, so the last one is never cleared on the way.
    for (const QString& id : ids) setEngineTicked(id, true);
    for (const QString& id : chosenEngines()) {
        if (!ids.contains(id)) setEngineTicked(id, false);
    }
}

QStringList MainWindowDriver::chosenEngines() const {
    return window_->findChild<SearchPage*>()->chosenEngines();
}

QStringList MainWindowDriver::moreEngineCaptions() {
    QStringList captions;
    auto* menu = ChildNamed<QMenu>(window(), QStringLiteral("moreEnginesMenu"));
    for (QAction* item : menu->actions()) captions << item->text();
    return captions;
}

::testing::AssertionResult MainWindowDriver::startKeywordList(const QString& lines) {
    KeywordListDialog* dialog = openKeywordList();
    if (dialog == nullptr) return ::testing::AssertionFailure() << "no keyword-list dialog";
    if (::testing::AssertionResult shown = WaitUntil([&] { return dialog->isVisible(); }); !shown) {
        return shown << " (the keyword-list dialog did not show)";
    }
    fillKeywordList(lines);
    ChildNamed<QPushButton>(dialog, QStringLiteral("startButton"))->click();
    return ::testing::AssertionSuccess();
}

void MainWindowDriver::combineTemplates(const QString& lines) {
    auto* box = ChildNamed<QPlainTextEdit>(keywordListDialog(), QStringLiteral("templatesEdit"));
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    box->insertPlainText(lines);
    ChildNamed<QPushButton>(keywordListDialog(), QStringLiteral("combineButton"))->click();
}

QString MainWindowDriver::templatesText() const {
    return ChildNamed<QPlainTextEdit>(keywordListDialog(), QStringLiteral("templatesEdit"))
        ->toPlainText();
}

QString MainWindowDriver::templateStatus() const {
    return ChildNamed<QLabel>(keywordListDialog(), QStringLiteral("templateStatusLabel"))->text();
}

void MainWindowDriver::importKeywordFile(const QString& path) {
    answers().setNextOpenFile(path);
    ChildNamed<QPushButton>(keywordListDialog(), QStringLiteral("importButton"))->click();
}

::testing::AssertionResult MainWindowDriver::importKeywordFileAndWait(const QString& path,
                                                                      bool* read, int timeout_ms) {
    bool ended = false;
    QObject context;
    QObject::connect(keywordListDialog(), &KeywordListDialog::importFinished, &context,
                     [&ended, read](bool ok) {
                         ended = true;
                         *read = ok;
                     });
    importKeywordFile(path);
    if (::testing::AssertionResult done = WaitUntil([&] { return ended; }, timeout_ms); !done) {
        return done << " (the import did not end)";
    }
    return ::testing::AssertionSuccess();
}

QString MainWindowDriver::keywordListText() const {
    return ChildNamed<QPlainTextEdit>(keywordListDialog(), QStringLiteral("keywordListEdit"))
        ->toPlainText();
}

QString MainWindowDriver::keywordListStatus() const {
    return ChildNamed<QLabel>(keywordListDialog(), QStringLiteral("importStatusLabel"))->text();
}

void MainWindowDriver::stopBatch() {
    widget<QPushButton>(QStringLiteral("stopButton"))->click();
}

bool MainWindowDriver::batchRunning() const {
    return runner()->isRunning();
}

QString MainWindowDriver::batchStatusText() const {
    return widget<QLabel>(QStringLiteral("batchStatusLabel"))->text();
}

void MainWindowDriver::continueBatch() {
    widget<QPushButton>(QStringLiteral("continueButton"))->click();
}

bool MainWindowDriver::canContinueBatch() const {
    return widget<QPushButton>(QStringLiteral("continueButton"))->isEnabled();
}

QString MainWindowDriver::storePath() const {
    return writer()->storePath();
}

CaptureController* MainWindowDriver::controller() const {
    return capture_.get();
}

bool MainWindowDriver::batchEnded() const {
    // Whatever the language: the pane reads as one of the end texts.
    using Reason = quillmere::BatchEndReason;
    const QString pane = batchStatusText();
    for (const Reason reason :
         {Reason::Done, Reason::NoNextPage, Reason::Stopped, Reason::FailedPage}) {
        if (pane == BatchRunner::endText(reason)) return true;
    }
    return false;
}

QString MainWindowDriver::captureStatusText() const {
    return widget<QLabel>(QStringLiteral("captureStatusLabel"))->text();
}

int MainWindowDriver::progressValue() const {
    return widget<QProgressBar>(QStringLiteral("progressBar"))->value();
}

// --- The session store.

void MainWindowDriver::waitForStore() const {
    writer()->waitForStore();
}

int MainWindowDriver::storeFailures() const {
    return storeFailures_;
}

bool MainWindowDriver::storeCaughtUp() const {
    return writer()->caughtUp();
}

QString MainWindowDriver::statusMessage() const {
    return widget<QStatusBar>(QStringLiteral("statusBar"))->currentMessage();
}

QString MainWindowDriver::storePaneText() const {
    return widget<QLabel>(QStringLiteral("storePane"))->text();
}

// --- Settings and the end by a signal.

bool MainWindowDriver::settingsPending() const {
    return window_->settingsWriter()->pending();
}

::testing::AssertionResult MainWindowDriver::waitForSettings(int timeout_ms) const {
    return WaitUntil([this] { return !settingsPending(); }, timeout_ms);
}

void MainWindowDriver::endOnTerminationSignals() {
    window_->endOnTerminationSignals();
}

// --- The language and the instructions.

void MainWindowDriver::setLanguage(UiLanguage language) {
    action(language == UiLanguage::English ? QStringLiteral("englishAction")
                                           : QStringLiteral("chineseAction"))
        ->trigger();
    // The change reaches the widgets as posted events; deliver them now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

UiLanguage MainWindowDriver::languageTicked() const {
    return action(QStringLiteral("englishAction"))->isChecked() ? UiLanguage::English
                                                                : UiLanguage::Chinese;
}

InstructionsDialog* MainWindowDriver::openInstructions() {
    action(QStringLiteral("instructionsMenuItem"))->trigger();
    InstructionsDialog* dialog = window_->instructionsDialog();
    if (dialog != nullptr && !QTest::qWaitForWindowExposed(dialog)) return nullptr;
    return dialog;
}

// --- The record library's window.

LibraryWindow* MainWindowDriver::openLibrary() {
    action(QStringLiteral("libraryAction"))->trigger();
    LibraryWindow* library = window_->libraryWindow();
    if (library == nullptr || !QTest::qWaitForWindowExposed(library)) return nullptr;
    if (!waitForLibrary()) return nullptr;
    return library;
}

bool MainWindowDriver::libraryIdle() const {
    LibraryWindow* library = window_->libraryWindow();
    if (library == nullptr) return true;
    LibraryModel* model = library->model();
    // Rows still to read are read now: the table shows them all.
    if (model->settled() && model->canFetchMore({})) model->fetchMore({});
    return library->idle() && model->settled() && !model->canFetchMore({});
}

::testing::AssertionResult MainWindowDriver::waitForLibrary(int timeout_ms) const {
    if (WaitUntil([this] { return libraryIdle(); }, timeout_ms)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the library window was busy for " << timeout_ms << " ms";
}

QStringList MainWindowDriver::libraryRows(bool withTimes) const {
    QStringList out;
    LibraryWindow* library = window_->libraryWindow();
    if (library == nullptr) return out;
    const LibraryModel* model = library->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c) {
            if (!withTimes && (c == 3 || c == 4)) continue;
            cells << model->index(r, c).data().toString();
        }
        out << cells.join(QStringLiteral(" | "));
    }
    return out;
}

void MainWindowDriver::searchLibrary(const QString& text) {
    auto* box = ChildNamed<QLineEdit>(window_->libraryWindow(), QStringLiteral("searchBox"));
    box->clear();
    QTest::keyClicks(box, text);
}

void MainWindowDriver::sortLibrary(int column, Qt::SortOrder order) {
    window_->libraryWindow()->table()->sortByColumn(column, order);
}

void MainWindowDriver::selectLibraryRows(const QList<int>& rows) {
    QTableView* table = window_->libraryWindow()->table();
    table->clearSelection();
    for (const int row : rows) {
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

namespace {

void ClickLibraryButton(LibraryWindow* library, const char* name) {
    ChildNamed<QPushButton>(library, QString::fromLatin1(name))->click();
}

}  // namespace

void MainWindowDriver::exportLibraryCsv(const QString& file) {
    answers().setNextSaveFile(file);
    ClickLibraryButton(window_->libraryWindow(), "exportCsvButton");
}

void MainWindowDriver::saveLibraryText(const QString& file) {
    answers().setNextSaveFile(file);
    ClickLibraryButton(window_->libraryWindow(), "saveTextButton");
}

void MainWindowDriver::addLibraryToResults() {
    ClickLibraryButton(window_->libraryWindow(), "addToResultsButton");
}

void MainWindowDriver::importIntoLibrary(const QString& file) {
    answers().setNextOpenFile(file);
    ClickLibraryButton(window_->libraryWindow(), "importButton");
}

void MainWindowDriver::deleteLibrarySelection(bool confirm) {
    answers().answerQuestions(Question::Topic::LibraryChange,
                              [confirm](const Question&) { return confirm ? 0 : 1; });
    ClickLibraryButton(window_->libraryWindow(), "deleteButton");
}

void MainWindowDriver::clearLibrary(bool confirm) {
    answers().answerQuestions(Question::Topic::LibraryChange,
                              [confirm](const Question&) { return confirm ? 0 : 1; });
    ClickLibraryButton(window_->libraryWindow(), "clearButton");
}

void MainWindowDriver::undoLibrary() {
    ClickLibraryButton(window_->libraryWindow(), "undoButton");
}

bool MainWindowDriver::canUndoLibrary() const {
    return window_->libraryWindow()->canUndo();
}

QString MainWindowDriver::libraryStatusText() const {
    return window_->libraryWindow()->statusText();
}

void MainWindowDriver::setLibraryLocation(const QString& location) {
    auto* box = ChildNamed<QLineEdit>(window_->libraryWindow(), QStringLiteral("locationBox"));
    box->setText(location);
    ClickLibraryButton(window_->libraryWindow(), "locationButton");
}

QString MainWindowDriver::libraryLocationShown() const {
    auto* box = ChildNamed<QLineEdit>(window_->libraryWindow(), QStringLiteral("locationBox"));
    return box->text().isEmpty() ? box->placeholderText() : box->text();
}

// --- Modal windows.

void MainWindowDriver::answerModal(std::function<bool(QWidget* modal)> answer) {
    auto* poll = new QTimer(window_.get());
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, window_.get(), [poll, answer = std::move(answer)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        if (answer(modal)) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start();
}

// --- Dialogs, notification area, banner.

AboutDialog* MainWindowDriver::createdAboutDialog() const {
    return aboutDialog();
}

bool MainWindowDriver::parameterDialogVisible() const {
    return parameterDialog() != nullptr && parameterDialog()->isVisible();
}

bool MainWindowDriver::hasTrayIcon() const {
    return trayIcon() != nullptr;
}

bool MainWindowDriver::trayIconVisible() const {
    return trayIcon() != nullptr && trayIcon()->isVisible();
}

QIcon MainWindowDriver::trayIconPicture() const {
    return trayIcon() != nullptr ? trayIcon()->icon() : QIcon();
}

void MainWindowDriver::activateTrayIcon(QSystemTrayIcon::ActivationReason reason) {
    emit trayIcon()->activated(reason);
}

bool MainWindowDriver::bannerTimerActive() const {
    return bannerTimer()->isActive();
}

int MainWindowDriver::bannerInterval() const {
    return bannerTimer()->interval();
}

int MainWindowDriver::bannerTicks() const {
    return bannerTicks_;
}

// --- The window's parts that are not controls.

CaptureStream* MainWindowDriver::stream() const {
    return capture_->captureStream();
}

SessionWriter* MainWindowDriver::writer() const {
    return capture_->sessionWriter();
}

ResultCollector* MainWindowDriver::collector() const {
    return capture_->resultCollector();
}

BatchRunner* MainWindowDriver::runner() const {
    return capture_->batchRunner();
}

LineListMemo* MainWindowDriver::resultMemo() const {
    return window_->resultsPage()->resultList();
}

LineListMemo* MainWindowDriver::filteredMemo() const {
    return window_->resultsPage()->filteredList();
}

LineListMemo* MainWindowDriver::pageTextMemo() const {
    return window_->searchPage()->pageText();
}

GivenAnswers& MainWindowDriver::answers() const {
    return *answers_;
}

QFileDialog* MainWindowDriver::saveDialog() const {
    return window_->resultsPage()->saveDialog();
}

KeywordListDialog* MainWindowDriver::keywordListDialog() const {
    return window_->searchPage()->keywordListDialog();
}

QSystemTrayIcon* MainWindowDriver::trayIcon() const {
    return window_->trayIcon();
}

AboutDialog* MainWindowDriver::aboutDialog() const {
    return window_->aboutDialog();
}

ParameterDialog* MainWindowDriver::parameterDialog() const {
    return window_->parameterDialog();
}

QTimer* MainWindowDriver::bannerTimer() const {
    return window_->browsePage()->bannerTimer();
}

ResultRows* MainWindowDriver::rows(List list) const {
    switch (list) {
        case List::PageText:
            return nullptr;
        case List::Results:
            return capture_->resultRows();
        case List::Filtered:
            return window_->resultsPage()->filteredRows();
    }
    return nullptr;
}

LineListMemo* MainWindowDriver::memo(List list) const {
    switch (list) {
        case List::PageText:
            return pageTextMemo();
        case List::Results:
            return resultMemo();
        case List::Filtered:
            return filteredMemo();
    }
    Stop(QStringLiteral("no list number %1").arg(static_cast<int>(list)));
}
