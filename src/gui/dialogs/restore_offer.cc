#include "gui/dialogs/restore_offer.h"

#include <QStringList>
#include <algorithm>
#include <climits>
#include <utility>

#include "gui/dialogs/answerer.h"
#include "gui/language/system_messages.h"

namespace {

// Each failure in the window's language, one a line.
QString Lines(const std::vector<quillmere::IoError>& entries) {
    QStringList said;
    for (const quillmere::IoError& entry : entries) said << SystemMessages::text(entry);
    return said.join(QLatin1Char('\n'));
}

}  // namespace

QString RestoreOffer::unattendedRunsText(int runs) {
    return tr("另有 %n 次无人值守运行被中断，可用 quillmere batch --resume 继续。", nullptr, runs);
}

RestoreOffer::RestoreOffer(QWidget* parent, const EarlierSessions& found, Answerer* answerer,
                           int unattendedRuns)
    : parent_(parent), found_(found), answerer_(answerer), unattendedRuns_(unattendedRuns) {}

QString RestoreOffer::troubles() const {
    QStringList parts;
    // Damaged sessions were put aside, never deleted: say where.
    if (!found_.damaged.empty()) {
        parts << tr("上次运行留下的会话记录无法读取，已另存：\n%1").arg(Lines(found_.damaged));
    }
    // Those that could not be claimed or put aside stay where they were.
    if (!found_.problems.empty()) {
        parts << tr("以下会话记录无法认领或另存，仍留在原处：\n%1").arg(Lines(found_.problems));
    }
    return parts.join(QStringLiteral("\n\n"));
}

QString RestoreOffer::notice() const {
    return troubles();
}

QString RestoreOffer::batchPlace() const {
    if (!found_.batch) return {};
    const EarlierBatch& batch = *found_.batch;
    return tr("批量停在关键字 %1/%2 · 第 %3/%4 页")
        .arg(batch.resume.keyword_index + 1)
        .arg(static_cast<qint64>(batch.settings.keywords.size()))
        .arg(batch.resume.page)
        .arg(batch.settings.pages_per_keyword);
}

RestoreAnswer RestoreOffer::ask() const {
    const bool unfinished = found_.batch.has_value();
    const qint64 count = found_.records;
    const int records = static_cast<int>(std::min<qint64>(count, INT_MAX));
    Question question;
    question.topic = Question::Topic::Restore;
    question.records = count;
    question.batchPlace = batchPlace();
    // Several runs: they are named as such, and come back in the order they ran.
    question.text = found_.sessions > 1
                        ? tr("之前有 %1 次运行没有正常退出，共留下了 %n 条未保存的记录"
                             "（按运行的先后恢复）。",
                             nullptr, records)
                              .arg(found_.sessions)
                        : tr("上次运行没有正常退出，留下了 %n 条未保存的记录。", nullptr, records);
    // The filtered list's lines, in a sentence of their own.
    if (found_.filtered > 0) {
        question.filtered = found_.filtered;
        question.text +=
            QLatin1Char('\n') + tr("筛选列表中留下了 %n 行。", nullptr,
                                   static_cast<int>(std::min<qint64>(found_.filtered, INT_MAX)));
    }
    if (unfinished) question.text += QLatin1Char('\n') + question.batchPlace;
    // Interrupted unattended runs stay for `quillmere batch --resume`: named, not offered.
    if (unattendedRuns_ > 0) {
        question.text += QLatin1Char('\n') + unattendedRunsText(unattendedRuns_);
    }
    if (const QString more = troubles(); !more.isEmpty()) {
        question.text += QStringLiteral("\n\n") + more;
    }
    question.buttons = unfinished ? QStringList{tr("恢复并继续"), tr("恢复"), tr("丢弃")}
                                  : QStringList{tr("恢复"), tr("丢弃")};
    question.defaultButton = 0;
    // No answer (the box was closed): the sessions stay for the next start.
    question.escapeButton = -1;
    const int chosen = answerer_->ask(parent_, question);
    if (chosen < 0) return RestoreAnswer::Leave;
    if (unfinished && chosen == button(RestoreAnswer::Continue, true)) {
        return RestoreAnswer::Continue;
    }
    return chosen == button(RestoreAnswer::Restore, unfinished) ? RestoreAnswer::Restore
                                                                : RestoreAnswer::Discard;
}

int RestoreOffer::button(RestoreAnswer answer, bool unfinishedBatch) {
    switch (answer) {
        case RestoreAnswer::Continue:
            return 0;
        case RestoreAnswer::Restore:
            return unfinishedBatch ? 1 : 0;
        case RestoreAnswer::Discard:
            return unfinishedBatch ? 2 : 1;
        case RestoreAnswer::Leave:
            return -1;
    }
    return -1;
}

QString RestoreOffer::notStoredText(const quillmere::IoError& reason, const QString& folder) {
    return tr("恢复的记录暂时无法存入本次的会话存储：%1\n上次的会话记录会保留在"
              "“%2”中，直到这些记录存入为止。")
        .arg(SystemMessages::text(reason), folder);
}

QString RestoreOffer::notRemovedText(const quillmere::IoError& problem, const QString& folder) {
    return tr("上次的会话记录无法删除（%1）：%2").arg(folder, SystemMessages::text(problem));
}
