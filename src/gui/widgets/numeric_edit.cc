#include "gui/widgets/numeric_edit.h"

#include <QValidator>

namespace {

// Characters a numeric edit takes from the keyboard; signs only in front.
class NumericEditValidator : public QValidator {
public:
    explicit NumericEditValidator(QLineEdit* edit) : QValidator(edit), edit_(edit) {}

    State validate(QString& input, int&) const override {
        const QString group = edit_->locale().groupSeparator();
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QChar c = input.at(i);
            if (c.isDigit() && c.unicode() < 128) continue;
            if (c == u'(' || c == u')') continue;
            if ((c == u'+' || c == u'-') && i == 0) continue;
            if (!group.isEmpty() && group.contains(c)) continue;
            return Invalid;
        }
        return Acceptable;
    }

private:
    QLineEdit* edit_;
};

bool IsSingleAscii(const QString& s) {
    return s.size() == 1 && s.at(0).unicode() < 128;
}

}  // namespace

NumericEdit::NumericEdit(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValidator(new NumericEditValidator(this));
    connect(this, &QLineEdit::editingFinished, this, &NumericEdit::reformat);
}

qint64 NumericEdit::wholeValue() {
    quillmere::NumberFormat format;
    const std::string text = currentText(&format);
    return quillmere::ReadWholeNumber(text, format);
}

qint32 NumericEdit::wholeValue32() {
    quillmere::NumberFormat format;
    const std::string text = currentText(&format);
    return quillmere::ReadWholeNumber32(text, format);
}

void NumericEdit::setWholeValue(qint64 value) {
    setText(formatValue(value, locale()));
}

void NumericEdit::reformat() {
    setWholeValue(wholeValue());
}

std::string NumericEdit::currentText(quillmere::NumberFormat* format) {
    if (text().trimmed().isEmpty()) setText(QStringLiteral("0"));
    return readableText(text(), locale(), format);
}

QString NumericEdit::formatValue(qint64 value, const QLocale& locale) {
    const bool negative = value < 0;
    const quint64 magnitude =
        negative ? quint64{0} - static_cast<quint64>(value) : static_cast<quint64>(value);
    const QString digits = QString::number(magnitude);
    const QString group = locale.groupSeparator();
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += group;
        grouped += digits.at(i);
    }
    return negative ? QLatin1Char('(') + grouped + QLatin1Char(')') : grouped;
}

std::string NumericEdit::readableText(const QString& text, const QLocale& locale,
                                      quillmere::NumberFormat* format) {
    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    const bool decimal_ascii = IsSingleAscii(decimal);
    const bool group_ascii = IsSingleAscii(group);
    char decimal_char = decimal_ascii ? decimal.at(0).toLatin1() : '.';
    char group_char = group_ascii ? group.at(0).toLatin1() : ',';
    if (!group_ascii && group_char == decimal_char) group_char = decimal_char == ',' ? '.' : ',';
    if (!decimal_ascii && decimal_char == group_char) {
        decimal_char = group_char == '.' ? ',' : '.';
    }
    format->decimal_separator = decimal_char;
    format->group_separator = group_char;

    QString mapped = text;
    if (!group_ascii && !group.isEmpty()) mapped.replace(group, QString(QLatin1Char(group_char)));
    if (!decimal_ascii && !decimal.isEmpty()) {
        mapped.replace(decimal, QString(QLatin1Char(decimal_char)));
    }
    return mapped.toStdString();
}
