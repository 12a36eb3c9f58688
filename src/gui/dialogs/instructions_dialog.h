// The window of 使用说明(Instructions): the user's guide in the language in
// force, from the program's resources (an HTML page for each language),
// shown by a text browser whose contents links lead to the guide's sections.
// It follows a change of language with the guide of the new one.
#pragma once

#include <QDialog>
#include <QUrl>

class QEvent;

namespace Ui {
class InstructionsDialog;
}

class InstructionsDialog : public QDialog {
    Q_OBJECT

public:
    explicit InstructionsDialog(QWidget* parent = nullptr);
    ~InstructionsDialog() override;

    // The guide of the language in force.
    static QUrl guideAddress();

protected:
    // A change of language: the title, the button and the guide itself.
    void changeEvent(QEvent* event) override;

private:
    void showGuide();

    Ui::InstructionsDialog* ui;
};
