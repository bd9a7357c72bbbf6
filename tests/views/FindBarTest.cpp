// Finding text in the page shown: the search itself, and the bar as the user drives it over a
// real receive view with real keys.
#include "views/FindBar.h"

#include "platform/Utf8.h"
#include "views/InputEdit.h"
#include "views/ReceiveView.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using zephtal::FindFrom;
using zephtal::FindInText;

namespace {

// "太郎> " is four UTF-16 units (two kanji, '>' and a space), so the first Hello starts at 4; the
// other offsets come from indexOf, so no case counts by hand.
TEST(FindInTextTest, FindsOnwardOrBackWrappingRound) {
    const QString text = QStringLiteral("太郎> Hello\n花子> hello 太郎さん\n太郎> HELLO ＡＢＣ\n");
    struct Case {
        const char* name;
        const char* needle;
        int from;
        FindFrom direction;
        int expected;
    };
    const int second = int(text.indexOf(QStringLiteral("hello")));
    const int third = int(text.indexOf(QStringLiteral("HELLO")));
    // The first 太郎 after offset 0, on the second line.
    const int sanLine = int(text.indexOf(QStringLiteral("太郎さん")));
    // The start of the third line, which holds the last 太郎.
    const int lastTaro = int(text.lastIndexOf(QStringLiteral("太郎")));
    // Here takes a match at from itself, while Previous does not: Previous from third gives
    // second, and Previous from 4, the first match, wraps round to third.
    const Case cases[] = {
        {"Japanese from the start", "太郎", 0, FindFrom::Here, 0},
        {"Japanese onward", "太郎", 1, FindFrom::Next, sanLine},
        {"ASCII in any case", "hELLo", 0, FindFrom::Here, 4},
        {"a match at the start offset counts", "hello", second, FindFrom::Here, second},
        {"next after the last wraps to the first", "hello", third + 1, FindFrom::Next, 4},
        {"previous", "hello", third, FindFrom::Previous, second},
        {"previous before the first wraps to the last", "hello", 4, FindFrom::Previous, third},
        {"previous from the very start wraps", "太郎", 0, FindFrom::Previous, lastTaro},
        {"full-width letters as they are", "ＡＢＣ", 0, FindFrom::Here,
         int(text.indexOf(QStringLiteral("ＡＢＣ")))},
        {"full-width letters are not folded", "ａｂｃ", 0, FindFrom::Here, -1},
        {"no match", "さようなら", 0, FindFrom::Next, -1},
        {"no match backward", "xyz", 10, FindFrom::Previous, -1},
        {"an empty needle finds nothing", "", 0, FindFrom::Here, -1},
        {"across a line break", "Hello\n花", 0, FindFrom::Here, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // fromUtf8 because the needles are UTF-8 literals.
        EXPECT_EQ(FindInText(text, QString::fromUtf8(c.needle), c.from, c.direction), c.expected);
    }
}

// Text that code page 932 never held: what matches is whole characters as shown, ASCII letters
// folded and nothing else.
TEST(FindInTextTest, FindsCharactersBeyondTheOldCodePageWhole) {
    // The text holds emoji outside the basic plane, accented letters both precomposed and as e
    // plus a combining acute, Hangul, a supplementary-plane kanji and an emoji with a skin-tone
    // modifier.
    const QString text = QStringLiteral(
        "絵文字😀です café CAFÉ 한국어 𠮷野家 👍🏽 👍 ne\u0301e ne\n");
    struct Case {
        const char* name;
        QString needle;
        int from;
        FindFrom direction;
        int expected;
    };
    // Gives the UTF-16 offset of the first occurrence of what at or after from.
    const auto at = [&](const QString& what, qsizetype from = 0) {
        return int(text.indexOf(what, from));
    };
    const int cafe = at(QStringLiteral("café"));
    // The plain thumbs-up, found with the space that follows it so it is not taken from the one
    // with a modifier.
    const int plainThumb = at(QStringLiteral("👍 "));
    // Worked cases: "字😀で" is found at 2, after 絵文. "café" searched onward from just past café
    // finds nothing else, since É is not folded to é, and wraps back to café. "ne" skips the n and
    // e that carry a combining accent and lands on the final " ne"; searched backward from there,
    // it skips the same half and wraps round to that one match.
    const Case cases[] = {
        {"an emoji", QStringLiteral("😀"), 0, FindFrom::Here, at(QStringLiteral("😀"))},
        {"an emoji among kana", QStringLiteral("字😀で"), 0, FindFrom::Here, 2},
        {"ASCII letters fold around an accented letter", QStringLiteral("CAFé"), 0, FindFrom::Here,
         cafe},
        {"the accented letter itself is not folded", QStringLiteral("café"), cafe + 1,
         FindFrom::Next, cafe},
        {"nor is it upper-cased", QStringLiteral("cafÉ"), 0, FindFrom::Here,
         at(QStringLiteral("CAFÉ"))},
        {"Hangul", QStringLiteral("국어"), 0, FindFrom::Here, at(QStringLiteral("국어"))},
        {"a kanji beyond the basic plane", QStringLiteral("𠮷"), 0, FindFrom::Here,
         at(QStringLiteral("𠮷"))},
        {"backward over wide characters", QStringLiteral("𠮷"), int(text.size()),
         FindFrom::Previous, at(QStringLiteral("𠮷"))},
        {"an emoji with its modifier", QStringLiteral("👍🏽"), 0, FindFrom::Here,
         at(QStringLiteral("👍🏽"))},
        {"the bare emoji is not half of one with a modifier", QStringLiteral("👍"), 0,
         FindFrom::Here, plainThumb},
        {"a letter is not half of one with an accent", QStringLiteral("ne"), 0, FindFrom::Here,
         at(QStringLiteral("ne\n"))},
        {"the letter with its accent", QStringLiteral("ne\u0301"), 0, FindFrom::Here,
         at(QStringLiteral("ne\u0301"))},
        {"backward skips the half too", QStringLiteral("ne"), at(QStringLiteral("ne\n")),
         FindFrom::Previous, at(QStringLiteral("ne\n"))},
        {"a lone accent is no character", QStringLiteral("\u0301"), 0, FindFrom::Here, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindInText(text, c.needle, c.from, c.direction), c.expected);
    }
}

class FindBarTest : public ::testing::Test {
protected:
    FindBarTest() : view({QStringLiteral("Noto Sans CJK JP"), 0, 10}) {
        // The fixture fills #a with 153 lines: 100 numbered, Hello 世界, 50 more, hello again and a
        // last line; the two hello lines are the only matches for hello in any case.
        view.resize(500, 300);
        view.show();
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        view.OpenTarget(std::string("#a"));
        for (int i = 0; i < 100; ++i)
            Line("#a", "花子> 行" + std::to_string(i));
        Line("#a", "太郎> Hello 世界");
        for (int i = 100; i < 150; ++i)
            Line("#a", "花子> 行" + std::to_string(i));
        Line("#a", "次郎> hello again");
        Line("#a", "花子> 最後の行");
        // Starting at the end puts the Hello 世界 line off screen, so ShownSelectedLine also proves
        // that a search scrolls its match into view.
        view.Current()->ScrollToEnd();
    }

    void Line(const std::string& target, const std::string& text) {
        // Each line gets a trailing newline and the "10:00 " time stamp, which begins the line's
        // text as LineText returns it.
        view.AddLine(std::string(target), std::string(text + "\n"), false, "10:00 ");
    }
    CFindBar* Bar() const { return view.FindBar(); }
    QLineEdit* Field() const { return Bar()->Field(); }
    // Typed as an input method commits it, which is how Japanese reaches the field.
    void Type(const QString& text) {
        // A commit string with no preedit, as an input method sends once a word is chosen.
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(Field(), &event);
    }
    QString Selected() const { return view.Current()->SelectedText(); }
    // The line the selection starts on, if that line is wholly on screen.
    QString ShownSelectedLine() const {
        const CTranscriptCtrl* page = view.Current();
        // The start offset of the selection becomes a line and place, and that place becomes a
        // rectangle in viewport coordinates.
        const CTranscriptCtrl::Place at = page->PlaceOfOffset(page->SelectionOffsets().first);
        const QRect caret = page->PlaceRect(at);
        // A line cut off at the bottom counts as off view, as does a place with no rectangle.
        if (caret.isEmpty() || caret.bottom() >= page->viewport()->height())
            return QStringLiteral("<off view>");
        return page->LineText(at.line);
    }

    CReceiveView view;
};

TEST_F(FindBarTest, SearchesAsTypedAndStepsThroughTheMatches) {
    // Ctrl+F in the input line opens the bar and moves the focus to its field.
    QTest::keyClick(view.Input(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(Bar()->isVisible());
    ASSERT_TRUE(Field()->hasFocus());

    enum Action { TypeText, ClearField, Enter, ShiftEnter, F3, ShiftF3, NextButton, PrevButton };
    struct Step {
        const char* name;
        Action action;
        const char* text; // typed, for TypeText
        const char* selected;
        const char* line; // the line the match is on, shown
        bool notFound;
    };
    // The steps run in order on one bar and one page, so each starts from the previous step's
    // match: after "x" fails, the old selection 世界 stays and only the not-found state changes;
    // clearing the field clears that state but keeps the selection.
    const Step steps[] = {
        {"Japanese as typed", TypeText, "世", "世", "10:00 太郎> Hello 世界", false},
        {"the match grows with the text", TypeText, "界", "世界", "10:00 太郎> Hello 世界", false},
        {"no match", TypeText, "x", "世界", "10:00 太郎> Hello 世界", true},
        {"a new word", ClearField, "", "世界", "10:00 太郎> Hello 世界", false},
        // The search goes on from where it stands: the match after 世界.
        {"ASCII without regard to case", TypeText, "HELLO", "hello", "10:00 次郎> hello again",
         false},
        {"Enter after the last match wraps to the first", Enter, "", "Hello",
         "10:00 太郎> Hello 世界", false},
        {"Enter finds the next", Enter, "", "hello", "10:00 次郎> hello again", false},
        {"Shift+Enter finds the previous", ShiftEnter, "", "Hello", "10:00 太郎> Hello 世界",
         false},
        {"Shift+Enter before the first wraps to the last", ShiftEnter, "", "hello",
         "10:00 次郎> hello again", false},
        {"F3", F3, "", "Hello", "10:00 太郎> Hello 世界", false},
        {"Shift+F3", ShiftF3, "", "hello", "10:00 次郎> hello again", false},
        {"the 次へ button", NextButton, "", "Hello", "10:00 太郎> Hello 世界", false},
        {"the 前へ button", PrevButton, "", "hello", "10:00 次郎> hello again", false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        switch (s.action) {
        case TypeText:
            Type(QString::fromUtf8(s.text));
            break;
        case ClearField:
            Field()->selectAll();
            // Select all, then Backspace, empties the field with keys, as a user would.
            QTest::keyClick(Field(), Qt::Key_Backspace);
            break;
        case Enter:
            QTest::keyClick(Field(), Qt::Key_Return);
            break;
        case ShiftEnter:
            QTest::keyClick(Field(), Qt::Key_Return, Qt::ShiftModifier);
            break;
        case F3:
            QTest::keyClick(Field(), Qt::Key_F3);
            break;
        case ShiftF3:
            QTest::keyClick(Field(), Qt::Key_F3, Qt::ShiftModifier);
            break;
        case NextButton:
            Bar()->NextButton()->click();
            break;
        case PrevButton:
            Bar()->PreviousButton()->click();
            break;
        }
        // toStdString gives UTF-8, compared with the step's UTF-8 literal.
        EXPECT_EQ(Selected().toStdString(), s.selected);
        EXPECT_EQ(ShownSelectedLine().toStdString(), s.line);
        EXPECT_EQ(Bar()->IsNotFound(), s.notFound);
        // The note is shown exactly when nothing matched.
        EXPECT_EQ(Bar()->Note()->isVisible(), s.notFound);
        EXPECT_TRUE(Field()->hasFocus()) << "the focus stays in the field";
    }
}

TEST_F(FindBarTest, AnEmojiAndAccentedWordsAreSelectedExactly) {
    // These two lines come after the fixture's last line, at the end of the page.
    Line("#a", "花子> 絵文字😀です、café で 👍🏽");
    Line("#a", "次郎> CAFÉ は大文字");
    view.Current()->ScrollToEnd();
    QTest::keyClick(view.Input(), Qt::Key_F, Qt::ControlModifier);
    struct Step {
        const char* name;
        QString typed;
        QString selected;
        bool notFound;
    };
    const Step steps[] = {
        {"an emoji", QStringLiteral("😀"), QStringLiteral("😀"), false},
        {"an accented word in other ASCII case", QStringLiteral("CAFé"), QStringLiteral("café"),
         false},
        {"the accent's case counts", QStringLiteral("cafÉ"), QStringLiteral("CAFÉ"), false},
        {"an emoji with its modifier", QStringLiteral("👍🏽"), QStringLiteral("👍🏽"),
         false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Cleared first, so each needle is searched alone instead of being appended to the last.
        Field()->clear();
        Type(s.typed);
        // The selection is the text as shown, e.g. café for the needle CAFé, not the needle
        // itself.
        EXPECT_EQ(Selected(), s.selected);
        EXPECT_EQ(Bar()->IsNotFound(), s.notFound);
    }
}

TEST_F(FindBarTest, EscapeClosesTheBarAndReturnsToTheInputLine) {
    QTest::keyClick(view.Input(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(Field()->hasFocus());
    Type(QStringLiteral("世界"));
    QTest::keyClick(Field(), Qt::Key_Escape);
    EXPECT_FALSE(Bar()->isVisible());
    EXPECT_TRUE(view.Input()->hasFocus());
    EXPECT_TRUE(view.Input()->text().isEmpty()) << "Escape in the bar is not the input line's";

    // From a page too; the text typed before is there again, selected to be typed over.
    view.Current()->setFocus();
    // Ctrl+F also works with the focus on the page itself.
    QTest::keyClick(view.Current(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(Bar()->isVisible());
    EXPECT_TRUE(Field()->hasFocus());
    EXPECT_EQ(Field()->selectedText(), QStringLiteral("世界"));
}

TEST_F(FindBarTest, TheBarLiesOverTheBottomOfThePageAndKeepsTheFocusWhileLinesCome) {
    QTest::keyClick(view.Input(), Qt::Key_F, Qt::ControlModifier);
    const QRect page = view.Current()->geometry();
    const QRect bar = Bar()->geometry();
    EXPECT_TRUE(page.contains(bar)) << "over the page, not over the input line";
    // Equal bottom edges and widths mean the bar covers the lowest strip of the page.
    EXPECT_EQ(bar.bottom(), page.bottom());
    EXPECT_EQ(bar.width(), page.width());
    EXPECT_EQ(view.Input()->geometry().top(), 280) << "the input line stays where it was";

    // A new line arriving leaves the focus in the bar's field.
    Line("#a", "花子> 新しい行");
    EXPECT_TRUE(Field()->hasFocus());
}

TEST_F(FindBarTest, AnotherPageIsSearchedWithTheBarKeptOpen) {
    // #b gets a single line that also contains 世界.
    view.OpenTarget(std::string("#b"));
    Line("#b", "三郎> ここにも世界");
    view.ShowTarget(std::string("#a"));
    QTest::keyClick(view.Input(), Qt::Key_F, Qt::ControlModifier);
    Type(QStringLiteral("世界"));
    ASSERT_EQ(ShownSelectedLine(), QStringLiteral("10:00 太郎> Hello 世界"));

    // Switching pages reruns the search with the bar's text on the page now shown, selecting 世界 in
    // #b.
    view.ShowTarget(std::string("#b"));
    EXPECT_TRUE(Bar()->isVisible());
    EXPECT_EQ(Selected(), QStringLiteral("世界"));
    EXPECT_EQ(ShownSelectedLine(), QStringLiteral("10:00 三郎> ここにも世界"));
    EXPECT_FALSE(Bar()->IsNotFound());

    // A new empty page keeps the bar open and marked not found.
    view.OpenTarget(std::string("#c"));
    EXPECT_TRUE(Bar()->isVisible());
    EXPECT_TRUE(Bar()->IsNotFound()) << "a new empty page has no match";
    EXPECT_FALSE(Bar()->geometry().isEmpty());
    // isVisibleTo checks the bar's visibility relative to the view, not only its own flag.
    EXPECT_TRUE(Bar()->isVisibleTo(&view));
}

TEST_F(FindBarTest, F3FromTheInputLineSearchesOnWithoutTakingTheFocus) {
    QTest::keyClick(view.Input(), Qt::Key_F, Qt::ControlModifier);
    Type(QStringLiteral("hello"));
    // Escape closes the bar but leaves the match selected, which first records.
    QTest::keyClick(Field(), Qt::Key_Escape);
    ASSERT_TRUE(view.Input()->hasFocus());
    const QString first = Selected();
    // F3 in the input line reopens the bar and moves to the next match while keeping the focus in
    // the input line.
    QTest::keyClick(view.Input(), Qt::Key_F3);
    EXPECT_TRUE(Bar()->isVisible());
    EXPECT_TRUE(view.Input()->hasFocus());
    // Only two lines contain hello in any case, so a different selection that lower-cases to hello
    // means the search moved to the other one.
    EXPECT_NE(Selected(), first);
    EXPECT_EQ(Selected().toLower(), QStringLiteral("hello"));
}

} // namespace
