#include "gui/pages/page_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSpinBox>
#include <QStringList>

#include "gui/widgets/numeric_edit.h"

namespace {

QString HistoryKey(const char* key) {
    return QString::fromLatin1(key) + QStringLiteral("History");
}

}  // namespace

QString SyncSettings(QSettings& store) {
    store.sync();
    if (store.status() == QSettings::NoError) return {};
    // QSettings tells only that it failed; opening the file tells why.
    const QString file = store.fileName();
    QString reason;
    QFile probe(file);
    if (QFileInfo::exists(file)) {
        if (!probe.open(QIODevice::ReadWrite)) reason = probe.errorString();
    } else {
        QFile folder_probe(QFileInfo(file).absolutePath() + QStringLiteral("/.quillmere-probe"));
        if (!folder_probe.open(QIODevice::WriteOnly)) {
            reason = folder_probe.errorString();
        } else {
            folder_probe.remove();
        }
    }
    if (reason.isEmpty())
        reason = store.status() == QSettings::FormatError
                     ? QCoreApplication::translate("SettingsStore", "格式错误")
                     : QCoreApplication::translate("SettingsStore", "无法访问");
    return file + QStringLiteral(": ") + reason;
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

void LoadHistoryBox(QSettings& store, QComboBox* box, const char* key) {
    const QString text = store.value(QLatin1String(key), box->currentText()).toString();
    const QStringList history = store.value(HistoryKey(key)).toStringList();
    if (!history.isEmpty()) {
        box->clear();
        box->addItems(history.mid(0, kHistoryLimit));
    }
    box->setEditText(text);
}

void SaveHistoryBox(QSettings& store, const QComboBox* box, const char* key) {
    QStringList history;
    for (int i = 0; i < box->count() && i < kHistoryLimit; ++i) history << box->itemText(i);
    store.setValue(HistoryKey(key), history);
    store.setValue(QLatin1String(key), box->currentText());
}

void ClearHistoryBox(QSettings& store, QComboBox* box, const char* key) {
    const QString text = box->currentText();
    box->clear();
    box->setEditText(text);
    store.remove(HistoryKey(key));
}

void LoadWholeNumber(const QSettings& store, NumericEdit* edit, const char* key) {
    if (store.contains(QLatin1String(key))) {
        edit->setWholeValue(store.value(QLatin1String(key)).toLongLong());
    }
}

void LoadSpin(const QSettings& store, QSpinBox* spin, const char* key) {
    if (store.contains(QLatin1String(key))) spin->setValue(store.value(QLatin1String(key)).toInt());
}

void LoadCheck(const QSettings& store, QCheckBox* check, const char* key) {
    if (store.contains(QLatin1String(key))) {
        check->setChecked(store.value(QLatin1String(key)).toBool());
    }
}
