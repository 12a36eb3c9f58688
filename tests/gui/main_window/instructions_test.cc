// 使用说明(Instructions): a window with the user's guide in the language in
// force, from the program's own resources, there at once; the guide follows a
// change of language, and its contents links lead to their sections.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "gui/dialogs/instructions_dialog.h"
#include "gui/language/window_language.h"
#include "gui/testing/main_window_fixture.h"
#include "testing/wait_until.h"

namespace {

// Where the link to `href` is shown in `browser`'s viewport, if it is.
std::optional<QPoint> LinkPlace(QTextBrowser* browser, const QString& href) {
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isAnchor() || fragment.charFormat().anchorHref() != href) {
                continue;
            }
            QTextCursor cursor(browser->document());
            cursor.setPosition(fragment.position() + fragment.length() / 2);
            const QPoint place = browser->cursorRect(cursor).center();
            if (browser->viewport()->rect().contains(place)) return place;
        }
    }
    return std::nullopt;
}

// The top of the first line of the block that reads `text` (below the
// block's margin), in document coordinates.
std::optional<int> BlockTop(QTextBrowser* browser, const QString& text) {
    QTextDocument* document = browser->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.text() == text) {
            // Laid out by asking for its place.
            document->documentLayout()->blockBoundingRect(block);
            return static_cast<int>(block.layout()->position().y());
        }
    }
    return std::nullopt;
}

// The line that reads `text` stands at the top of the view (or as high as
// the view can scroll).
::testing::AssertionResult AtTheTop(QTextBrowser* browser, const QString& text) {
    const std::optional<int> top = BlockTop(browser, text);
    if (!top) return ::testing::AssertionFailure() << "no line reads " << text.toStdString();
    const QScrollBar* bar = browser->verticalScrollBar();
    const int expected = std::min(*top, bar->maximum());
    if (std::abs(bar->value() - expected) <= 2) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << text.toStdString() << " is at " << *top << ", the view at " << bar->value();
}

class InstructionsTest : public MainWindowTest {
protected:
    void TearDown() override {
        driver.reset();
        SetUiLanguage(UiLanguage::Chinese);
    }
};

TEST_F(InstructionsTest, OpensTheGuideOfTheLanguageAtOnce) {
    Open();
    QAction* item = driver->action("instructionsMenuItem");
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->menu(), nullptr);
    EXPECT_FALSE(driver->action("upgradeMenuItem")->isEnabled());

    QElapsedTimer clock;
    clock.start();
    InstructionsDialog* dialog = driver->openInstructions();
    ASSERT_NE(dialog, nullptr);
    auto* browser = ChildNamed<QTextBrowser>(dialog, "guideBrowser");
    ASSERT_TRUE(WaitUntil([&] { return !browser->toPlainText().isEmpty(); }));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());  // the window stays usable beside it
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("使用说明"));
    // From the program's resources, never the network.
    EXPECT_EQ(browser->source().scheme(), QStringLiteral("qrc"));
    EXPECT_FALSE(browser->openExternalLinks());

    const struct {
        UiLanguage language;
        const char* title;
        const char* windowTitle;
        const char* sections[3];
    } guides[] = {
        {UiLanguage::Chinese,
         "Quillmere 使用说明",
         "使用说明",
         {"1. 搜索与采集", "3. 自动翻页", "8. 语言与使用说明"}},
        {UiLanguage::English,
         "Quillmere instructions",
         "Instructions",
         {"1. Searching and capturing", "3. Paging by itself", "8. Language and instructions"}},
        {UiLanguage::Chinese,
         "Quillmere 使用说明",
         "使用说明",
         {"1. 搜索与采集", "3. 自动翻页", "8. 语言与使用说明"}},
    };
    for (const auto& guide : guides) {
        SCOPED_TRACE(UiLanguageKey(guide.language).toStdString());
        driver->setLanguage(guide.language);
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(guide.windowTitle));
        EXPECT_EQ(browser->documentTitle(), QString::fromUtf8(guide.title));
        for (const char* section : guide.sections) {
            EXPECT_TRUE(BlockTop(browser, QString::fromUtf8(section)).has_value()) << section;
        }
    }

    // Closed and opened again: the same window.
    dialog->close();
    EXPECT_EQ(driver->openInstructions(), dialog);
    EXPECT_TRUE(dialog->isVisible());
}

// A link of the contents scrolls its section to the top; the last link leads
// back to the top.
TEST_F(InstructionsTest, ContentsLinksLeadToTheirSections) {
    Open();
    const struct {
        UiLanguage language;
        const char* heading;
        const char* title;
    } cases[] = {{UiLanguage::Chinese, "3. 自动翻页", "Quillmere 使用说明"},
                 {UiLanguage::English, "3. Paging by itself", "Quillmere instructions"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(UiLanguageKey(c.language).toStdString());
        driver->setLanguage(c.language);
        InstructionsDialog* dialog = driver->openInstructions();
        auto* browser = ChildNamed<QTextBrowser>(dialog, "guideBrowser");
        QScrollBar* bar = browser->verticalScrollBar();
        bar->setValue(0);
        ASSERT_GT(bar->maximum(), 0) << "the guide fits its window: nothing to scroll";
        ASSERT_FALSE(AtTheTop(browser, QString::fromUtf8(c.heading)));

        const std::optional<QPoint> link = LinkPlace(browser, QStringLiteral("#paging"));
        ASSERT_TRUE(link.has_value());
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, *link);
        ASSERT_TRUE(WaitUntil([&] { return bar->value() > 0; }));
        EXPECT_TRUE(AtTheTop(browser, QString::fromUtf8(c.heading)));

        // To the end of the guide (which the browser may still be laying out).
        std::optional<QPoint> back;
        ASSERT_TRUE(WaitUntil([&] {
            bar->setValue(bar->maximum());
            back = LinkPlace(browser, QStringLiteral("#top"));
            return back.has_value();
        }));
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, *back);
        ASSERT_TRUE(WaitUntil([&] { return bar->value() < bar->maximum(); }));
        EXPECT_TRUE(AtTheTop(browser, QString::fromUtf8(c.title)));
        // The guide stays the guide: an internal link loads nothing else.
        EXPECT_EQ(browser->source().fileName(), InstructionsDialog::guideAddress().fileName());
    }
}

}  // namespace
