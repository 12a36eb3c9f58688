#include "gui/pages/search_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>

#include "engines/engine_catalog.h"
#include "gui/dialogs/keyword_list_dialog.h"
#include "gui/language/window_language.h"
#include "gui/pages/page_settings.h"
#include "gui/records/line_list_memo.h"
#include "gui/widgets/numeric_edit.h"
#include "ui_search_page.h"

namespace {

std::string ToUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

}  // namespace

SearchPage::SearchPage(QWidget* parent)
    : QWidget(parent),
      ui(new Ui::SearchPage),
      pageText_(nullptr),
      keywordListDialog_(nullptr),
      moreEngines_(nullptr) {
    ui->setupUi(this);
    pageText_ = new LineListMemo(ui->pageTextBox, this);
    keywordListDialog_ = new KeywordListDialog(this);
    moreEngines_ = new QMenu(this);
    moreEngines_->setObjectName(QStringLiteral("moreEnginesMenu"));
    // The list opens below the button and stays out of the way otherwise.
    connect(ui->moreEnginesButton, &QPushButton::clicked, this, [this] {
        moreEngines_->popup(
            ui->moreEnginesButton->mapToGlobal(QPoint(0, ui->moreEnginesButton->height())));
    });
    for (QCheckBox* box : {ui->baiduCheck, ui->googleCheck, ui->yahooCheck, ui->sosoCheck}) {
        connect(box, &QCheckBox::toggled, this, [this, box](bool on) { engineToggled(box, on); });
    }
    retranslateEngines();

    connect(ui->viewSearchButton, &QPushButton::clicked, this,
            [this] { emit viewSearchRequested(ui->keywordBox->currentText()); });
    // Enter in the keyword box searches as "搜索 查看网页" does (and, like
    // the button, not while a batch holds it).
    connect(ui->keywordBox->lineEdit(), &QLineEdit::returnPressed, ui->viewSearchButton,
            &QPushButton::click);
    // A batch of one keyword: with one page it is the single search it always was.
    connect(ui->batchSearchButton, &QPushButton::clicked, this,
            [this] { emit batchRequested({ui->keywordBox->currentText()}, batchPlan()); });
    connect(keywordListDialog_, &KeywordListDialog::startRequested, this,
            [this](const QStringList& keywords) { emit batchRequested(keywords, batchPlan()); });
    connect(ui->keywordListButton, &QPushButton::clicked, keywordListDialog_,
            &KeywordListDialog::open);
    connect(ui->stopButton, &QPushButton::clicked, this, &SearchPage::stopRequested);
    connect(ui->continueButton, &QPushButton::clicked, this, &SearchPage::continueRequested);
    connect(ui->saveDataButton, &QPushButton::clicked, this, &SearchPage::rescanRequested);
    connect(ui->dedupOnCaptureCheck, &QCheckBox::toggled, this, &SearchPage::skipRepeatsChanged);
    connect(ui->newOnlyCheck, &QCheckBox::toggled, this, &SearchPage::newOnlyChanged);

    // What the page remembers: its changes are written a moment later.
    for (QComboBox* box : {ui->keywordBox, ui->prefixBox, ui->markerBox}) {
        connect(box, &QComboBox::editTextChanged, this, &SearchPage::settingsChanged);
    }
    connect(ui->windowLengthEdit, &QLineEdit::textChanged, this, &SearchPage::settingsChanged);
    for (QSpinBox* spin : {ui->pageCountSpin, ui->delayMinSpin, ui->delayMaxSpin}) {
        connect(spin, &QSpinBox::valueChanged, this, &SearchPage::settingsChanged);
    }
    connect(ui->dedupOnCaptureCheck, &QCheckBox::toggled, this, &SearchPage::settingsChanged);
    connect(ui->newOnlyCheck, &QCheckBox::toggled, this, &SearchPage::settingsChanged);
    connect(keywordListDialog_, &KeywordListDialog::templatesChanged, this,
            &SearchPage::settingsChanged);
    // A longer caption (English) grows its label; keep it off its box.
    for (QLabel* label : {ui->pageCountLabel, ui->delayMinLabel, ui->delayMaxLabel}) {
        label->setContentsMargins(0, 0, 4, 0);
    }
}

SearchPage::~SearchPage() {
    delete ui;
}

void SearchPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        retranslateEngines();
    }
}

void SearchPage::retranslateEngines() {
    //: Tooltip of the box 搜搜: its searches go to Sogou.
    ui->sosoCheck->setToolTip(tr("搜搜的搜索已并入搜狗：在搜狗搜索"));
    const bool english = CurrentUiLanguage() == UiLanguage::English;
    for (EngineChoice& choice : engines_) {
        if (choice.item != nullptr) choice.item->setText(english ? choice.nameEn : choice.name);
    }
}

void SearchPage::setEngines(const EngineCatalog& catalog) {
    const QStringList before = chosenEngines();
    for (EngineChoice& choice : engines_) {
        if (choice.item != nullptr) choice.item->deleteLater();
    }
    engines_.clear();
    moreEngines_->clear();
    const std::pair<const char*, QCheckBox*> boxes[] = {{"baidu", ui->baiduCheck},
                                                        {"google", ui->googleCheck},
                                                        {"yahoo", ui->yahooCheck},
                                                        {"sogou", ui->sosoCheck}};
    for (const auto& [id, box] : boxes) {
        const Engine* engine = catalog.find(QString::fromLatin1(id));
        box->setEnabled(engine != nullptr);
        if (engine != nullptr) engines_.push_back({engine->id(), box, nullptr, {}, {}});
    }
    for (const Engine& engine : catalog.engines()) {
        const bool boxed = std::any_of(boxes, boxes + 4, [&](const auto& box) {
            return engine.id() == QLatin1String(box.first);
        });
        if (boxed) continue;
        QAction* item = moreEngines_->addAction(QString());
        item->setCheckable(true);
        item->setObjectName(QStringLiteral("engine_") + engine.id());
        connect(item, &QAction::toggled, this, [this, item](bool on) { engineToggled(item, on); });
        engines_.push_back(
            {engine.id(), nullptr, item, engine.name(), engine.name(Engine::Language::English)});
    }
    ui->moreEnginesButton->setEnabled(!moreEngines_->isEmpty());
    retranslateEngines();
    chooseEngines(before);
}

QStringList SearchPage::chosenEngines() const {
    QStringList ids;
    for (const EngineChoice& choice : engines_) {
        const bool on = choice.box != nullptr ? choice.box->isChecked() : choice.item->isChecked();
        if (on) ids << choice.id;
    }
    return ids;
}

void SearchPage::chooseEngines(const QStringList& ids) {
    bool any = false;
    for (EngineChoice& choice : engines_) {
        const bool on = ids.contains(choice.id);
        any = any || on;
        if (choice.box != nullptr) {
            const QSignalBlocker quiet(choice.box);
            choice.box->setChecked(on);
        } else {
            const QSignalBlocker quiet(choice.item);
            choice.item->setChecked(on);
        }
    }
    if (!any) {
        // 百度, the default, when nothing that was asked for is there.
        const QSignalBlocker quiet(ui->baiduCheck);
        ui->baiduCheck->setChecked(true);
    }
    emit enginesChanged(chosenEngines());
}

void SearchPage::engineToggled(QObject* sender, bool on) {
    if (!on && chosenEngines().isEmpty()) {
        // At least one engine stays ticked: the last one can't be cleared.
        if (auto* box = qobject_cast<QCheckBox*>(sender)) {
            const QSignalBlocker quiet(box);
            box->setChecked(true);
        } else if (auto* item = qobject_cast<QAction*>(sender)) {
            const QSignalBlocker quiet(item);
            item->setChecked(true);
        }
        return;
    }
    emit enginesChanged(chosenEngines());
    emit settingsChanged();
}

void SearchPage::setAnswerer(Answerer* answerer) {
    keywordListDialog_->setAnswerer(answerer);
}

ScanParameters SearchPage::scanParameters() const {
    ScanParameters params;
    params.prefix = ToUtf8(ui->prefixBox->currentText());
    params.marker = ToUtf8(ui->markerBox->currentText());
    params.window = ui->windowLengthEdit->wholeValue32();
    return params;
}

BatchPlan SearchPage::batchPlan() const {
    BatchPlan plan;
    plan.pages = ui->pageCountSpin->value();
    plan.minSeconds = ui->delayMinSpin->value();
    plan.maxSeconds = ui->delayMaxSpin->value();
    plan.retryDelaysMs = retryDelaysMs_;
    plan.loadLimitMs = loadLimitMs_;
    plan.skipRepeats = ui->dedupOnCaptureCheck->isChecked();
    return plan;
}

bool SearchPage::skipsRepeats() const {
    return ui->dedupOnCaptureCheck->isChecked();
}

void SearchPage::rememberSearch(const QString& keyword) {
    AddToHistory(ui->keywordBox, keyword);
    AddToHistory(ui->prefixBox, ui->prefixBox->currentText());
    AddToHistory(ui->markerBox, ui->markerBox->currentText());
    emit settingsChanged();
}

void SearchPage::showPageText(const QString& pageText) {
    // The box holds the last captured page only, also when the bodies of two
    // quickly completed documents arrive one after the other.
    pageText_->clear();
    if (!pageText.isEmpty()) pageText_->appendInSlices(pageText);
}

void SearchPage::setBatchRunning(bool running, bool locksStart) {
    const bool locked = running && locksStart;
    ui->batchSearchButton->setEnabled(!locked);
    ui->keywordListButton->setEnabled(!locked);
    keywordListDialog_->setStartEnabled(!locked);
    ui->stopButton->setEnabled(running);
}

void SearchPage::setRetryPlan(const QList<int>& retryDelaysMs, int loadLimitMs) {
    retryDelaysMs_ = retryDelaysMs;
    loadLimitMs_ = loadLimitMs;
}

void SearchPage::setContinuable(bool can) {
    ui->continueButton->setEnabled(can);
}

void SearchPage::setSkipRepeats(bool on) {
    ui->dedupOnCaptureCheck->setChecked(on);
}

bool SearchPage::newOnly() const {
    return ui->newOnlyCheck->isChecked();
}

void SearchPage::loadSettings() {
    SettingsStore store;
    LoadHistoryBox(store, ui->keywordBox, "search/keyword");
    LoadHistoryBox(store, ui->prefixBox, "search/prefix");
    LoadHistoryBox(store, ui->markerBox, "search/marker");
    LoadWholeNumber(store, ui->windowLengthEdit, "search/windowLength");
    LoadSpin(store, ui->pageCountSpin, "batch/pages");
    LoadSpin(store, ui->delayMinSpin, "batch/delayMin");
    LoadSpin(store, ui->delayMaxSpin, "batch/delayMax");
    LoadCheck(store, ui->dedupOnCaptureCheck, "batch/skipRepeats");
    LoadCheck(store, ui->newOnlyCheck, "batch/newOnly");
    keywordListDialog_->setTemplates(store.value(QStringLiteral("batch/templates")).toString());
    if (store.contains(QStringLiteral("search/engines"))) {
        chooseEngines(store.value(QStringLiteral("search/engines")).toStringList());
    }
    // The pauses before a failed page is requested again, and the longest
    // wait for a page, in milliseconds ("5000,20000" and 60000 by default).
    const QString retries = store.value(QStringLiteral("batch/retryDelaysMs")).toString();
    if (!retries.isEmpty()) {
        QList<int> delays;
        bool valid = true;
        for (const QString& part : retries.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int delay = part.trimmed().toInt(&ok);
            valid = valid && ok && delay >= 0;
            delays << delay;
        }
        if (valid && delays.size() <= 10) retryDelaysMs_ = delays;
    }
    bool ok = false;
    const int limit = store.value(QStringLiteral("batch/loadLimitMs")).toInt(&ok);
    if (ok && limit > 0) loadLimitMs_ = limit;
}

QString SearchPage::saveSettings() const {
    SettingsStore store;
    SaveHistoryBox(store, ui->keywordBox, "search/keyword");
    SaveHistoryBox(store, ui->prefixBox, "search/prefix");
    SaveHistoryBox(store, ui->markerBox, "search/marker");
    store.setValue(QStringLiteral("search/windowLength"), ui->windowLengthEdit->wholeValue());
    store.setValue(QStringLiteral("batch/pages"), ui->pageCountSpin->value());
    store.setValue(QStringLiteral("batch/delayMin"), ui->delayMinSpin->value());
    store.setValue(QStringLiteral("batch/delayMax"), ui->delayMaxSpin->value());
    store.setValue(QStringLiteral("batch/skipRepeats"), ui->dedupOnCaptureCheck->isChecked());
    store.setValue(QStringLiteral("batch/newOnly"), ui->newOnlyCheck->isChecked());
    store.setValue(QStringLiteral("search/engines"), chosenEngines());
    store.setValue(QStringLiteral("batch/templates"), keywordListDialog_->templates());
    QStringList delays;
    for (const int delay : retryDelaysMs_) delays << QString::number(delay);
    store.setValue(QStringLiteral("batch/retryDelaysMs"), delays.join(QLatin1Char(',')));
    store.setValue(QStringLiteral("batch/loadLimitMs"), loadLimitMs_);
    return SyncSettings(store);
}

void SearchPage::clearHistories() {
    SettingsStore store;
    ClearHistoryBox(store, ui->keywordBox, "search/keyword");
    ClearHistoryBox(store, ui->prefixBox, "search/prefix");
    ClearHistoryBox(store, ui->markerBox, "search/marker");
}
