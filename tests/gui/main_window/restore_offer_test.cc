// The restore offer asks through the window's answerer: the question it gives
// names what is offered, and each button chosen (or none) is the answer it
// stands for, with an unfinished batch and without.
#include "gui/dialogs/restore_offer.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "gui/dialogs/answerer.h"

namespace {

// Answers every question with one button and remembers the question.
class OneButton : public Answerer {
public:
    explicit OneButton(int button) : button_(button) {}
    int ask(QWidget*, const Question& question) override {
        asked = question;
        ++questions;
        return button_;
    }
    QString saveFileName(QFileDialog*) override { return {}; }
    QString openFileName(QWidget*, const QString&, const QString&) override { return {}; }

    Question asked;
    int questions = 0;

private:
    int button_;
};

EarlierSessions Offered(bool batch) {
    EarlierSessions found;
    found.records = 7;
    found.sessions = 1;
    if (batch) {
        EarlierBatch unfinished;
        unfinished.settings.keywords = {"a", "b"};
        unfinished.settings.pages_per_keyword = 5;
        unfinished.resume.keyword_index = 1;
        unfinished.resume.page = 3;
        found.batch = unfinished;
    }
    return found;
}

TEST(RestoreOfferTest, EachButtonIsTheAnswerItStandsFor) {
    const struct {
        bool batch;
        int button;
        RestoreAnswer answer;
    } cases[] = {
        {true, 0, RestoreAnswer::Continue}, {true, 1, RestoreAnswer::Restore},
        {true, 2, RestoreAnswer::Discard},  {true, -1, RestoreAnswer::Leave},
        {false, 0, RestoreAnswer::Restore}, {false, 1, RestoreAnswer::Discard},
        {false, -1, RestoreAnswer::Leave},
    };
    QWidget window;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.batch ? "batch" : "no batch") << ", button " << c.button);
        OneButton answerer(c.button);
        const RestoreOffer offer(&window, Offered(c.batch), &answerer);
        ASSERT_TRUE(offer.offers());
        EXPECT_EQ(offer.ask(), c.answer);
        ASSERT_EQ(answerer.questions, 1);
        const Question& q = answerer.asked;
        EXPECT_EQ(q.topic, Question::Topic::Restore);
        EXPECT_EQ(q.records, 7);
        EXPECT_EQ(q.buttons, c.batch
                                 ? (QStringList{QStringLiteral("恢复并继续"),
                                                QStringLiteral("恢复"), QStringLiteral("丢弃")})
                                 : (QStringList{QStringLiteral("恢复"), QStringLiteral("丢弃")}));
        EXPECT_EQ(q.defaultButton, 0);
        EXPECT_EQ(q.escapeButton, -1) << "closing the box leaves the sessions for the next start";
        EXPECT_EQ(q.batchPlace,
                  c.batch ? QStringLiteral("批量停在关键字 2/2 · 第 3/5 页") : QString());
        EXPECT_TRUE(
            q.text.startsWith(QStringLiteral("上次运行没有正常退出，留下了 7 条未保存的记录。")))
            << q.text.toStdString();
        // The answer for the button, the other way round.
        if (c.answer != RestoreAnswer::Continue || c.batch) {
            EXPECT_EQ(RestoreOffer::button(c.answer, c.batch), c.button);
        }
    }
}

}  // namespace
