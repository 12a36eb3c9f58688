// The main window's own settings: written a moment after they change, and at
// every close. (The pages read and store their controls' values through
// gui/pages/page_settings.h.)
#pragma once

#include <functional>

class QObject;
class QTimer;
class QWidget;

// Calls `save` each time `window` is asked to close (also when the close is
// then refused: storing the values twice does no harm).
void SaveOnClose(QWidget* window, std::function<void()> save);

// Writes the settings a short while after one changes, so that they survive
// an end without a close (killed, logged out): the first change starts the
// delay, and whatever changed until it ends is written together, once, off
// the path of typing and capturing.
class SettingsWriter {
public:
    static constexpr int kDelayMs = 500;
    // `write` stores every setting of the window and syncs the file.
    SettingsWriter(QObject* owner, std::function<void()> write);
    // A setting changed.
    void changed();
    // Writes now whatever waits (and stops the delay).
    void flush();
    // A change waits to be written.
    bool pending() const;

private:
    QTimer* timer_;
    std::function<void()> write_;
};
