// A question in a message box over a window, with buttons of its own.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Asks `text` with `buttons` in order, captioned with the window's title;
// returns the index of the one chosen. `defaultIndex` is the default button.
// `escape` is the index that Escape and the box's close button choose, or -1:
// then they choose none, and the answer is -1.
int AskQuestion(QWidget* parent, const QString& text, const QStringList& buttons, int defaultIndex,
                int escape);
