// A whole-number edit box: right-aligned, accepts only digits, "(", ")", the
// locale's group separator and a "+" or "-" at the start, and shows its value
// in the display format ",0;(,0)" once editing ends (1234 -> "1,234",
// -5 -> "(5)"). Text set from code is shown as given.
#pragma once

#include <QLineEdit>
#include <QLocale>
#include <QString>
#include <string>

#include "core/whole_number.h"

class NumericEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit NumericEdit(QWidget* parent = nullptr);

    // The text's number rounded to the nearest whole number (halves to the even
    // neighbour); unreadable text gives 0. An empty box gives 0 and shows "0".
    qint64 wholeValue();
    qint32 wholeValue32();
    // Shows `value` in the display format.
    void setWholeValue(qint64 value);

    // `value` in the display format ",0;(,0)" with the locale's group separator.
    static QString formatValue(qint64 value, const QLocale& locale);
    // The text as the core's number reader takes it: single ASCII separators
    // (a locale separator that is not one is mapped to '.' or ',').
    static std::string readableText(const QString& text, const QLocale& locale,
                                    quillmere::NumberFormat* format);

public slots:
    // Rewrites the text in the display format (run when editing ends).
    void reformat();

private:
    std::string currentText(quillmere::NumberFormat* format);
};
