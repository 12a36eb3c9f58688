// The answerer the driver gives the window (MainWindowConfig::answerer):
// answers that tests give beforehand, as a user would have given them in the
// box or the dialog. A question with no answer waiting is shown for real (a
// DialogAnswerer), for tests that work the real box or save dialog.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

#include "gui/dialogs/answerer.h"

class GivenAnswers : public Answerer {
public:
    // An answer to a question with buttons: the index of the button (-1: the
    // box closed without a choice), or kShowTheBox.
    using QuestionAnswer = std::function<int(const Question& question)>;
    static constexpr int kShowTheBox = -2;

    // Questions of `topic` are answered by `answer` from now on; null: they
    // are shown.
    void answerQuestions(Question::Topic topic, QuestionAnswer answer);

    // The next save question is answered with `file` as the save dialog
    // would take it: an empty name or a folder's name cancels, an existing
    // file meets the replace question (answered by setNextReplaceAnswer, yes
    // unless told otherwise).
    void setNextSaveFile(const QString& file) { saveFile_ = file; }
    void setNextReplaceAnswer(bool replace) { replace_ = replace; }
    // How many replace questions the given save answers have met.
    int replaceQuestions() const { return replaceQuestions_; }

    // The text of every question asked of `topic` so far, in the order asked.
    QStringList askedTexts(Question::Topic topic) const;

    // The next question which file to open is answered with `file` (empty: cancelled).
    void setNextOpenFile(const QString& file) { openFile_ = file; }

    int ask(QWidget* parent, const Question& question) override;
    QString saveFileName(QFileDialog* dialog) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& filter) override;

private:
    DialogAnswerer shown_;
    std::map<Question::Topic, QuestionAnswer> answers_;
    std::map<Question::Topic, QStringList> asked_;
    std::optional<QString> saveFile_;
    std::optional<bool> replace_;
    int replaceQuestions_ = 0;
    std::optional<QString> openFile_;
};
