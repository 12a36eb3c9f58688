#include "gui/dialogs/answerer.h"

#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QPushButton>

int DialogAnswerer::ask(QWidget* parent, const Question& question) {
    QMessageBox box(QMessageBox::Question, parent->windowTitle(), question.text,
                    QMessageBox::NoButton, parent);
    QList<QPushButton*> added;
    for (int i = 0; i < question.buttons.size(); ++i) {
        const QMessageBox::ButtonRole role = i == question.escapeButton ? QMessageBox::RejectRole
                                             : i == 0                   ? QMessageBox::AcceptRole
                                                      : QMessageBox::DestructiveRole;
        added << box.addButton(question.buttons[i], role);
    }
    box.setDefaultButton(added.value(question.defaultButton));
    if (question.escapeButton >= 0) {
        box.setEscapeButton(added.value(question.escapeButton));
    } else {
        // A button nobody sees answers Escape and the close button: no choice.
        QPushButton* none = box.addButton(QMessageBox::Cancel);
        none->hide();
        box.setEscapeButton(none);
    }
    box.exec();
    return static_cast<int>(added.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
}

QString DialogAnswerer::saveFileName(QFileDialog* dialog) {
    if (dialog->exec() != QDialog::Accepted) return QString();
    const QStringList files = dialog->selectedFiles();
    return files.isEmpty() ? QString() : files.front();
}

QString DialogAnswerer::openFileName(QWidget* parent, const QString& caption,
                                     const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}
