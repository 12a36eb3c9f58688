#include "gui/pages/dialog_answers.h"

#include <QFileInfo>
#include <utility>

std::optional<QString> DialogAnswers::takeSaveFileName() {
    if (!fileName_.has_value()) return std::nullopt;
    const QString name = *std::exchange(fileName_, std::nullopt);
    const QFileInfo info(name);
    if (name.isEmpty() || info.isDir()) return QString();
    if (info.exists()) {
        ++replaceQuestions_;
        const bool replace = std::exchange(replace_, std::nullopt).value_or(true);
        if (!replace) return QString();
    }
    return name;
}
