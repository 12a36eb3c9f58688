// Answers given beforehand to the questions the main window asks with a
// dialog: which file to save to, and whether to replace a file that exists.
// While an answer is waiting, the window takes it instead of showing its
// dialog, the way a user would have answered there. Tests give them.
#pragma once

#include <QString>
#include <optional>

class DialogAnswers {
public:
    // The next file question is answered with `fileName`; an empty name
    // cancels, as the dialog's "Cancel" does.
    void setNextFileName(const QString& fileName) { fileName_ = fileName; }
    // The next question whether to replace an existing file is answered with
    // `replace`. Without one, a waiting file name replaces.
    void setNextReplaceAnswer(bool replace) { replace_ = replace; }

    // Takes the waiting file name, if any, and answers as the save dialog
    // would: nothing for a cancel or a folder's name (the dialog enters the
    // folder instead), nothing for an existing file whose replacement is
    // declined, otherwise the name.
    std::optional<QString> takeSaveFileName();

    // How many replace questions the given answers have met so far.
    int replaceQuestions() const { return replaceQuestions_; }

private:
    std::optional<QString> fileName_;
    std::optional<bool> replace_;
    int replaceQuestions_ = 0;
};
