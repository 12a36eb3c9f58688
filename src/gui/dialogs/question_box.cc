#include "gui/dialogs/question_box.h"

#include <QList>
#include <QMessageBox>
#include <QPushButton>

int AskQuestion(QWidget* parent, const QString& text, const QStringList& buttons, int defaultIndex,
                int escape) {
    QMessageBox box(QMessageBox::Question, parent->windowTitle(), text, QMessageBox::NoButton,
                    parent);
    QList<QPushButton*> added;
    for (int i = 0; i < buttons.size(); ++i) {
        const QMessageBox::ButtonRole role = i == escape ? QMessageBox::RejectRole
                                             : i == 0    ? QMessageBox::AcceptRole
                                                         : QMessageBox::DestructiveRole;
        added << box.addButton(buttons[i], role);
    }
    box.setDefaultButton(added.value(defaultIndex));
    if (escape >= 0) {
        box.setEscapeButton(added.value(escape));
    } else {
        // A button nobody sees answers Escape and the close button: no choice.
        QPushButton* none = box.addButton(QMessageBox::Cancel);
        none->hide();
        box.setEscapeButton(none);
    }
    box.exec();
    return static_cast<int>(added.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
}
