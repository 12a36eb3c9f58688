// The one seam through which the window asks the user something: a question
// with buttons (the restore offer at start, the close question), the file to
// save a list to, the file to import keywords from. The window is given an
// Answerer through its config (MainWindowConfig::answerer) and hands it to
// the pages and dialogs that ask; without one it makes a DialogAnswerer,
// which shows the message boxes and file dialogs. Tests give an answerer that
// answers as they say beforehand (tests/gui/testing/given_answers.h).
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QFileDialog;
class QWidget;

// A question with buttons, as a message box asks it.
struct Question {
    // What is asked, for answerers that do not read the text.
    enum class Topic {
        Restore,        // the records of earlier runs that did not end cleanly
        Close,          // closing with lines that were not saved
        LibraryChange,  // deleting records of the record library, or clearing it
    };
    Topic topic = Topic::Close;
    QString text;
    QStringList buttons;
    int defaultButton = 0;
    // The button that Escape and the box's close button choose; -1: they
    // choose none.
    int escapeButton = -1;
    // Restore: the records offered, the filtered list's lines offered, and
    // where an unfinished batch stopped (empty when none did).
    qint64 records = 0;
    qint64 filtered = 0;
    QString batchPlace;
};

class Answerer {
public:
    virtual ~Answerer() = default;

    // Asks `question` over `parent`; the index of the button chosen, or -1
    // when none was (the box was closed where Escape chooses none).
    virtual int ask(QWidget* parent, const Question& question) = 0;
    // Asks for the file to save to in `dialog`, a save dialog its page keeps
    // between saves (its folder, the file it proposes); the file, or empty
    // when the user cancelled.
    virtual QString saveFileName(QFileDialog* dialog) = 0;
    // Asks for a file to open; the file, or empty when the user cancelled.
    virtual QString openFileName(QWidget* parent, const QString& caption,
                                 const QString& filter) = 0;
};

// Shows the boxes and dialogs and returns what the user chose.
class DialogAnswerer : public Answerer {
public:
    // A message box captioned with the window's title, with the question's
    // buttons in order.
    int ask(QWidget* parent, const Question& question) override;
    QString saveFileName(QFileDialog* dialog) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& filter) override;
};
