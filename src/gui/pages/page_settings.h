// What the window remembers between runs lives in QSettings under the
// organisation and program name "Quillmere"; each page reads and stores its
// own controls' values through these helpers.
#pragma once

#include <QSettings>
#include <QString>

class QCheckBox;
class QComboBox;
class QSpinBox;
class NumericEdit;

// The store of this program.
class SettingsStore : public QSettings {
public:
    SettingsStore() : QSettings(QStringLiteral("Quillmere"), QStringLiteral("Quillmere")) {}
};

// Where the record library is: a file's path, a postgresql:// address, or
// nothing for the default file. Read at the start; "记录库位置" sets it.
inline constexpr char kLibraryLocationKey[] = "library/location";

// The most items a drop-down history keeps.
inline constexpr int kHistoryLimit = 50;

// Puts `text` at the top of the drop-down history of `box`, removing an
// earlier equal item and the oldest ones beyond kHistoryLimit. The box's text
// stays as it is.
void AddToHistory(QComboBox* box, const QString& text);

// A box's text under `key` and its history under `key` + "History". Loading
// keeps the box's default where nothing is stored.
void LoadHistoryBox(QSettings& store, QComboBox* box, const char* key);
void SaveHistoryBox(QSettings& store, const QComboBox* box, const char* key);
// Empties the box's history, in the box and in the store; its text stays.
void ClearHistoryBox(QSettings& store, QComboBox* box, const char* key);

// A control's value under `key`, where one is stored.
void LoadWholeNumber(const QSettings& store, NumericEdit* edit, const char* key);
void LoadSpin(const QSettings& store, QSpinBox* spin, const char* key);
void LoadCheck(const QSettings& store, QCheckBox* check, const char* key);

// Writes what `store` holds to its file. Empty when that worked, else the
// file and the system's reason.
QString SyncSettings(QSettings& store);
