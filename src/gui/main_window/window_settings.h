// What the window remembers between runs, in QSettings under the organisation
// and program name "Quillmere": the keyword, prefix and marker boxes with their
// drop-down histories, the window length, the filter bounds, the pages per
// keyword, the pause bounds, "采集时去重" and the folder of the last save.
#pragma once

#include <QString>
#include <functional>

class QComboBox;
class QWidget;

namespace Ui {
class MainWindow;
}

// The most items a drop-down history keeps.
inline constexpr int kHistoryLimit = 50;

// Puts `text` at the top of the drop-down history of `box`, removing an
// earlier equal item and the oldest ones beyond kHistoryLimit. The box's text
// stays as it is.
void AddToHistory(QComboBox* box, const QString& text);

// Sets the controls from the stored values; controls without a stored value
// keep their defaults. Returns the folder of the last save (empty when none).
QString LoadWindowSettings(Ui::MainWindow* ui);

// Stores the controls' values and `lastSaveFolder`.
void SaveWindowSettings(Ui::MainWindow* ui, const QString& lastSaveFolder);

// Empties the drop-down histories of the three boxes, in the window and in the store.
void ClearHistories(Ui::MainWindow* ui);

// Calls `save` each time `window` is asked to close (also when the close is
// then refused: storing the values twice does no harm).
void SaveOnClose(QWidget* window, std::function<void()> save);
