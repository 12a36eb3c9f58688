#include "gui/main_window/window_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QSettings>
#include <QSpinBox>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "gui/widgets/numeric_edit.h"
#include "ui_main_window.h"

namespace {

// The store of this program: organisation and program name "Quillmere".
std::unique_ptr<QSettings> OpenStore() {
    return std::make_unique<QSettings>(QStringLiteral("Quillmere"), QStringLiteral("Quillmere"));
}

struct ComboKey {
    QComboBox* Ui::MainWindow::*box;
    const char* key;
};

constexpr ComboKey kCombos[] = {
    {&Ui::MainWindow::keywordBox, "search/keyword"},
    {&Ui::MainWindow::prefixBox, "search/prefix"},
    {&Ui::MainWindow::markerBox, "search/marker"},
};

struct NumberKey {
    NumericEdit* Ui::MainWindow::*edit;
    const char* key;
};

constexpr NumberKey kNumbers[] = {
    {&Ui::MainWindow::windowLengthEdit, "search/windowLength"},
    {&Ui::MainWindow::minLengthEdit, "filter/lowerBound"},
    {&Ui::MainWindow::maxLengthEdit, "filter/upperBound"},
};

struct SpinKey {
    QSpinBox* Ui::MainWindow::*spin;
    const char* key;
};

constexpr SpinKey kSpins[] = {
    {&Ui::MainWindow::pageCountSpin, "batch/pages"},
    {&Ui::MainWindow::delayMinSpin, "batch/delayMin"},
    {&Ui::MainWindow::delayMaxSpin, "batch/delayMax"},
};

QString HistoryKey(const char* key) {
    return QString::fromLatin1(key) + QStringLiteral("History");
}

// Watches a window for close requests.
class CloseWatcher : public QObject {
public:
    CloseWatcher(QWidget* window, std::function<void()> onClose)
        : QObject(window), onClose_(std::move(onClose)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) onClose_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onClose_;
};

}  // namespace

void SaveOnClose(QWidget* window, std::function<void()> save) {
    new CloseWatcher(window, std::move(save));
}

void AddToHistory(QComboBox* box, const QString& text) {
    const QString current = box->currentText();
    for (int i = box->count() - 1; i >= 0; --i) {
        if (box->itemText(i) == text) box->removeItem(i);
    }
    box->insertItem(0, text);
    while (box->count() > kHistoryLimit) box->removeItem(box->count() - 1);
    box->setEditText(current);
}

QString LoadWindowSettings(Ui::MainWindow* ui) {
    const std::unique_ptr<QSettings> settings = OpenStore();
    QSettings& store = *settings;
    for (const ComboKey& c : kCombos) {
        QComboBox* box = ui->*c.box;
        const QString text = store.value(QLatin1String(c.key), box->currentText()).toString();
        const QStringList history = store.value(HistoryKey(c.key)).toStringList();
        if (!history.isEmpty()) {
            box->clear();
            box->addItems(history.mid(0, kHistoryLimit));
        }
        box->setEditText(text);
    }
    for (const NumberKey& n : kNumbers) {
        if (store.contains(QLatin1String(n.key))) {
            (ui->*n.edit)->setWholeValue(store.value(QLatin1String(n.key)).toLongLong());
        }
    }
    for (const SpinKey& s : kSpins) {
        if (store.contains(QLatin1String(s.key))) {
            (ui->*s.spin)->setValue(store.value(QLatin1String(s.key)).toInt());
        }
    }
    if (store.contains(QStringLiteral("batch/skipRepeats"))) {
        ui->dedupOnCaptureCheck->setChecked(
            store.value(QStringLiteral("batch/skipRepeats")).toBool());
    }
    return store.value(QStringLiteral("save/folder")).toString();
}

void SaveWindowSettings(Ui::MainWindow* ui, const QString& lastSaveFolder) {
    const std::unique_ptr<QSettings> settings = OpenStore();
    QSettings& store = *settings;
    for (const ComboKey& c : kCombos) {
        QComboBox* box = ui->*c.box;
        QStringList history;
        for (int i = 0; i < box->count() && i < kHistoryLimit; ++i) history << box->itemText(i);
        store.setValue(HistoryKey(c.key), history);
        store.setValue(QLatin1String(c.key), box->currentText());
    }
    for (const NumberKey& n : kNumbers) {
        store.setValue(QLatin1String(n.key), (ui->*n.edit)->wholeValue());
    }
    for (const SpinKey& s : kSpins) store.setValue(QLatin1String(s.key), (ui->*s.spin)->value());
    store.setValue(QStringLiteral("batch/skipRepeats"), ui->dedupOnCaptureCheck->isChecked());
    if (!lastSaveFolder.isEmpty()) store.setValue(QStringLiteral("save/folder"), lastSaveFolder);
    store.sync();
}

void ClearHistories(Ui::MainWindow* ui) {
    const std::unique_ptr<QSettings> settings = OpenStore();
    QSettings& store = *settings;
    for (const ComboKey& c : kCombos) {
        QComboBox* box = ui->*c.box;
        const QString text = box->currentText();
        box->clear();
        box->setEditText(text);
        store.remove(HistoryKey(c.key));
    }
}
