#include "gui/testing/given_answers.h"

#include <QFileInfo>
#include <utility>

void GivenAnswers::answerQuestions(Question::Topic topic, QuestionAnswer answer) {
    if (answer) {
        answers_[topic] = std::move(answer);
    } else {
        answers_.erase(topic);
    }
}

QStringList GivenAnswers::askedTexts(Question::Topic topic) const {
    const auto asked = asked_.find(topic);
    return asked != asked_.end() ? asked->second : QStringList();
}

int GivenAnswers::ask(QWidget* parent, const Question& question) {
    asked_[question.topic] << question.text;
    const auto given = answers_.find(question.topic);
    const int answer = given != answers_.end() ? given->second(question) : kShowTheBox;
    return answer == kShowTheBox ? shown_.ask(parent, question) : answer;
}

QString GivenAnswers::saveFileName(QFileDialog* dialog) {
    if (!saveFile_.has_value()) return shown_.saveFileName(dialog);
    const QString name = *std::exchange(saveFile_, std::nullopt);
    const QFileInfo info(name);
    // As the dialog: a folder's name opens the folder instead; nothing is saved.
    if (name.isEmpty() || info.isDir()) return QString();
    if (info.exists()) {
        ++replaceQuestions_;
        if (!std::exchange(replace_, std::nullopt).value_or(true)) return QString();
    }
    return name;
}

QString GivenAnswers::openFileName(QWidget* parent, const QString& caption, const QString& filter) {
    if (!openFile_.has_value()) return shown_.openFileName(parent, caption, filter);
    return *std::exchange(openFile_, std::nullopt);
}
