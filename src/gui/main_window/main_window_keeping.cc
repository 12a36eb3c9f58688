// Nothing the user collected is lost: the records of a session that ended
// without a clean exit are offered back at the next start, a journal that
// cannot be written is reported once, and closing with unsaved lines asks.
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "gui/main_window/main_window.h"
#include "gui/main_window/session_keeper.h"
#include "ui_main_window.h"

namespace {

// The two buttons of a question; which one was chosen.
enum class Answer { First, Second, None };

// Asks with two buttons. `firstIsDefault` makes the first the default button.
// Escape chooses the second when `secondOnEscape`, else nothing (None).
Answer AskTwoWay(QWidget* parent, const QString& text, const QString& first, const QString& second,
                 bool firstIsDefault, bool secondOnEscape) {
    QMessageBox box(QMessageBox::Question, parent->windowTitle(), text, QMessageBox::NoButton,
                    parent);
    QPushButton* one = box.addButton(first, QMessageBox::AcceptRole);
    QPushButton* two = box.addButton(
        second, secondOnEscape ? QMessageBox::RejectRole : QMessageBox::DestructiveRole);
    box.setDefaultButton(firstIsDefault ? one : two);
    if (secondOnEscape) box.setEscapeButton(two);
    box.exec();
    if (box.clickedButton() == one) return Answer::First;
    if (box.clickedButton() == two) return Answer::Second;
    return Answer::None;
}

}  // namespace

void MainWindow::offerOrphanJournals() {
    keeper_->claimOrphans();
    const qint64 count = keeper_->orphanRecordCount();
    if (count == 0) return;
    Answer answer = Answer::None;
    if (config_.restoreQuestion) {
        answer = config_.restoreQuestion(count) ? Answer::First : Answer::Second;
    } else {
        answer = AskTwoWay(
            this, QStringLiteral("上次运行没有正常退出，留下了 %1 条未保存的记录。").arg(count),
            QStringLiteral("恢复"), QStringLiteral("丢弃"), true, false);
    }
    // No answer (the box was closed): the journals stay for the next start.
    if (answer == Answer::First) keeper_->restoreOrphans();
    if (answer == Answer::Second) keeper_->discardOrphans();
    keeper_->releaseOrphans();
}

void MainWindow::showJournalFailure(const QString& message) {
    ui->journalPane->setText(message);
    ui->journalPane->setToolTip(message);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (keeper_->hasUnsavedLines()) {
        const bool close =
            config_.closeQuestion
                ? config_.closeQuestion()
                : AskTwoWay(this, QStringLiteral("记录列表中有尚未保存的记录，确定要退出吗？"),
                            QStringLiteral("退出"), QStringLiteral("取消"), false,
                            true) == Answer::First;
        if (!close) {
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
}
