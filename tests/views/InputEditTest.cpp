// The input line as the user drives it: real key events on a real widget.
#include "views/InputEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Fixture holding one CInputEdit and a list of every line its submit handler receives, oldest
// first, so each test can check what Return, Escape and history recall really send.
class InputEditTest : public ::testing::Test {
protected:
    InputEditTest() {
        // The handler is installed before any test presses a key, so every submission from the
        // first keystroke on lands in sent; the lambda captures this, and both it and edit live
        // exactly as long as the fixture.
        edit.SetSubmitHandler([this](const QString& line) { sent.append(line); });
    }

    // Builds a key press with no text and no modifiers and delivers it synchronously through
    // sendEvent, so the widget has handled the key before Key returns; no release event follows.
    void Key(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&edit, &press);
    }
    // insert puts the text at the caret as one edit and goes round key handling, so typing here
    // never sets off Tab completion or the history keys.
    void Type(const QString& text) { edit.insert(text); }
    // The user's path for a line: put the text in, then Return hands it to the submit handler.
    void Send(const QString& text) {
        Type(text);
        Key(Qt::Key_Return);
    }

    CInputEdit edit;
    // Lines received by the submit handler, in the order they were sent.
    QStringList sent;
};

TEST_F(InputEditTest, ReturnSendsTheLineAndEmptiesTheField) {
    // An empty field on Return must send nothing and add no history entry.
    Key(Qt::Key_Return);
    EXPECT_TRUE(sent.isEmpty()) << "an empty field sends nothing";
    EXPECT_TRUE(edit.History().isEmpty());

    // Non-ASCII text and a line starting with a slash both reach the handler exactly as typed.
    Send(QStringLiteral("こんにちは、世界"));
    Send(QStringLiteral("/join #日本"));
    EXPECT_EQ(sent,
              (QStringList{QStringLiteral("こんにちは、世界"), QStringLiteral("/join #日本")}));
    EXPECT_TRUE(edit.text().isEmpty());
    // One history entry per non-empty line sent, so two sends give a size of 2.
    EXPECT_EQ(edit.History().size(), 2);
}

TEST_F(InputEditTest, UpAndDownBrowseTheHistoryAndStopAtItsEnds) {
    // Up with an empty history leaves the field as it is.
    Key(Qt::Key_Up);
    EXPECT_TRUE(edit.text().isEmpty()) << "nothing to recall yet";
    for (const char* line : {"one", "two", "three"})
        Send(line);

    // The draft is typed after the sends, while no history entry is being browsed.
    Type("draft");
    Key(Qt::Key_Down);
    EXPECT_EQ(edit.text(), "draft") << "Down without browsing leaves the text";
    // 5 is the length of "draft": Down while not browsing moves neither the text nor the caret.
    EXPECT_EQ(edit.cursorPosition(), 5);

    // One key to press and the text the field must show after it.
    struct Step {
        int key;
        const char* shown;
    };
    // From rest, Up shows the newest line "three", then older ones down to "one", where a further
    // Up stays put; Down climbs back to "three", and another Down stays on "three" instead of
    // going past the newest entry.
    for (const Step& s :
         {Step{Qt::Key_Up, "three"}, Step{Qt::Key_Up, "two"}, Step{Qt::Key_Up, "one"},
          Step{Qt::Key_Up, "one"}, Step{Qt::Key_Down, "two"}, Step{Qt::Key_Down, "three"},
          Step{Qt::Key_Down, "three"}}) {
        Key(s.key);
        EXPECT_EQ(edit.text(), s.shown);
        // After each recall the caret sits at the end of the line, for example at 3 for "two".
        EXPECT_EQ(edit.cursorPosition(), edit.text().size()) << "the caret goes to the end";
    }
}

TEST_F(InputEditTest, ARecalledLineSentUnchangedMovesToTheNewestPlace) {
    for (const char* line : {"a", "b", "c"})
        Send(line);
    // From rest, the first Up recalls "c" and the second "b".
    Key(Qt::Key_Up);
    Key(Qt::Key_Up); // "b"
    // Sending the recalled "b" unchanged takes it out of its old place and appends it, so a,b,c
    // becomes a,c,b, not a,b,c,b.
    Key(Qt::Key_Return);
    EXPECT_EQ(edit.History(), (QStringList{"a", "c", "b"}));
    // A new line typed twice is kept twice.
    Send("d");
    // Two lines typed fresh with the same text are both appended, because only a recalled line is
    // moved.
    Send("d");
    EXPECT_EQ(edit.History(), (QStringList{"a", "c", "b", "d", "d"}));
}

TEST_F(InputEditTest, HistoryKeepsTheNewestFifty) {
    // kHistorySize + 1 lines, which is 1 to 51 when the size is 50, so exactly one entry has to
    // fall out.
    for (int i = 1; i <= CInputEdit::kHistorySize + 1; ++i)
        Send(QString::number(i));
    // ASSERT ends the test here if the size is wrong, before first() and last() are read.
    ASSERT_EQ(edit.History().size(), CInputEdit::kHistorySize);
    // The oldest line "1" is the one dropped: the list runs from "2" to "51".
    EXPECT_EQ(edit.History().first(), "2");
    EXPECT_EQ(edit.History().last(), "51");
}

TEST_F(InputEditTest, EscapeSendsTheCancelCharacterAndClearsWithoutTouchingHistory) {
    Send("kept");
    Key(Qt::Key_Up);
    Type(" more");
    // Escape, pressed while an edited recall is on show, sends character 27 through the same
    // submit handler.
    Key(Qt::Key_Escape);
    EXPECT_EQ(sent.last(), QString(QChar(27)));
    EXPECT_TRUE(edit.text().isEmpty());
    // -1 is the browse index when no history entry is being browsed.
    EXPECT_EQ(edit.HistoryIndex(), -1);
    // Neither the edited recall nor the Escape character goes into the history.
    EXPECT_EQ(edit.History(), QStringList{"kept"});
}

TEST_F(InputEditTest, TheCursorStepsOverAnEmojiAsOneCharacter) {
    // The emoji takes two UTF-16 units, so the caret positions are 0 before "a", 1 before the
    // emoji and 3 before "b".
    Type(QStringLiteral("a😀b"));
    edit.setCursorPosition(1);
    // QTest::keyClick sends a press and a release through the normal key path; Right from 1 must
    // land on 3, never between the two halves.
    QTest::keyClick(&edit, Qt::Key_Right);
    EXPECT_EQ(edit.cursorPosition(), 3);
    // Shift+Left from 3 selects back to 1, which is the whole surrogate pair.
    QTest::keyClick(&edit, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(edit.selectedText(), QStringLiteral("😀"));
    edit.setCursorPosition(3);
    // Backspace at 3 removes both units at once and leaves "ab".
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QStringLiteral("ab"));
}

TEST_F(InputEditTest, LongLinesScrollAndInputMethodsStayOn) {
    // 80 pixels is far narrower than 600 full-width characters, so the text must scroll inside the
    // field and not be cut to its width.
    edit.resize(80, edit.sizeHint().height());
    const QString longLine(600, QChar(0x3042)); // far wider than the field
    Type(longLine);
    EXPECT_EQ(edit.text(), longLine) << "the field takes more than fits its width";
    // Qt only sends input method events to widgets that have this attribute set, and composing
    // Japanese text depends on those events.
    EXPECT_TRUE(edit.testAttribute(Qt::WA_InputMethodEnabled));
}

} // namespace

// Tab completion: the word before the cursor becomes the next matching nick.
TEST(InputEditCompletion, TabCompletesTheWordBeforeTheCursorAndCyclesThroughTheMatches) {
    // cursor is where the caret starts and cursorAfter where it must end, both counted in UTF-16
    // units; tabs is how many Tab presses the case sends.
    struct Case {
        const char* name;
        const char* before;
        int cursor; // -1: the end of the line
        QStringList candidates;
        int tabs;
        const char* after;
        int cursorAfter;
    };
    const QStringList nicks{"taro", "Tanaka", "hanako", "太郎", "太一", "ＡＢＣ"};
    // Nicks beyond the old code page: surrogate pairs, accents, Hangul.
    const QStringList wide{QStringLiteral("a😀"),     QStringLiteral("😀bob"),
                           QStringLiteral("café"),   QStringLiteral("한국어"),
                           QStringLiteral("𠮷野家"), QStringLiteral("👍🏽x")};
    // Trace of "ta" at the end with two Tabs: ignoring ASCII case, the matches in given order are
    // "taro" then "Tanaka"; the first Tab gives "taro: ", the second replaces it with "Tanaka: "
    // and leaves the caret at 8, six letters plus colon and space. Surrogate pairs count twice:
    // "a😀: " ends at 5, and "👍🏽x: " at 7. In mid-line the caret ends after the space that is
    // already there, for example 10 in "hi hanako there".
    const Case cases[] = {
        {"start of line gets a colon", "tar", -1, nicks, 1, "taro: ", 6},
        {"ASCII case is ignored", "TA", -1, nicks, 1, "taro: ", 6},
        {"the second Tab offers the next match", "ta", -1, nicks, 2, "Tanaka: ", 8},
        {"the matches wrap round", "ta", -1, nicks, 3, "taro: ", 6},
        {"Japanese nick", "太", -1, nicks, 1, "太郎: ", 4},
        {"Japanese nicks cycle", "太", -1, nicks, 2, "太一: ", 4},
        {"full-width letters match as they are", "ＡＢ", -1, nicks, 1, "ＡＢＣ: ", 5},
        {"full-width letters are not folded", "ａｂ", -1, nicks, 1, "ａｂ", 2},
        {"later in the line a space follows", "hi han", -1, nicks, 1, "hi hanako ", 10},
        {"a word in the middle of the line", "hi han there", 6, nicks, 1, "hi hanako there", 10},
        {"cycling in the middle keeps the rest", "x ta y", 4, nicks, 2, "x Tanaka y", 9},
        {"the space after the word is not doubled", "ta rest", 2, nicks, 1, "taro: rest", 6},
        {"the cursor inside a word completes its start", "hanako", 2, nicks, 1, "hanako: nako", 8},
        {"no match leaves the text", "zed", -1, nicks, 1, "zed", 3},
        {"no word before the cursor", "hi ", -1, nicks, 1, "hi ", 3},
        {"no candidates", "tar", -1, {}, 1, "tar", 3},
        {"the order given is kept", "h", -1, {"hiro", "hanako"}, 1, "hiro: ", 6},
        {"a nick ending in an emoji", "a", -1, wide, 1, "a😀: ", 5},
        {"a nick starting with an emoji", "😀", -1, wide, 1, "😀bob: ", 7},
        {"an emoji nick later in the line", "hi 😀b", -1, wide, 1, "hi 😀bob ", 9},
        {"an emoji nick before more text", "hi 😀 there", 5, wide, 1, "hi 😀bob there", 9},
        {"ASCII folded before an accent", "CAF", -1, wide, 1, "café: ", 6},
        {"Hangul", "한", -1, wide, 1, "한국어: ", 5},
        {"a kanji beyond the basic plane", "𠮷", -1, wide, 1, "𠮷野家: ", 6},
        {"an emoji with its modifier", "👍🏽", -1, wide, 1, "👍🏽x: ", 7},
    };
    // Each case gets a fresh edit, so no completion cycle or cached match list carries over from
    // the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CInputEdit edit;
        int asked = 0;
        // The completer counts its calls and hands back the case's candidates, read through the
        // reference to c.
        edit.SetCompleter([&] {
            ++asked;
            return c.candidates;
        });
        edit.setText(QString::fromUtf8(c.before));
        // A cursor of -1 stands for the end of the line, which is the text length in UTF-16 units.
        edit.setCursorPosition(c.cursor < 0 ? int(edit.text().size()) : c.cursor);
        for (int i = 0; i < c.tabs; ++i) {
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(&edit, &tab);
            // The edit must keep Tab accepted in every case, no match included, so the key goes no
            // further than the input line.
            EXPECT_TRUE(tab.isAccepted());
        }
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.after));
        EXPECT_EQ(edit.cursorPosition(), c.cursorAfter);
        // The bound is at most one rather than exactly one, which also allows cases that never ask
        // for candidates.
        EXPECT_LE(asked, 1) << "a cycle reuses the matches of its first Tab";
    }
}

TEST(InputEditCompletion, TypingBetweenTabsStartsANewCompletion) {
    CInputEdit edit;
    edit.SetCompleter([] { return QStringList{"taro", "tanaka", "hanako"}; });
    // These events carry text, so ordinary keys type characters through key handling, unlike
    // insert in the fixture above.
    auto press = [&edit](int key, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&edit, &event);
    };
    edit.setText("ta");
    press(Qt::Key_Tab);
    ASSERT_EQ(edit.text(), "taro: ");
    // Typing between Tabs ends the cycle: the next Tab completes the new word "h" to "hanako"
    // instead of moving "ta" on to "tanaka".
    press(Qt::Key_H, "h");
    press(Qt::Key_I, "i");
    press(Qt::Key_Space, " ");
    press(Qt::Key_H, "h");
    press(Qt::Key_Tab);
    EXPECT_EQ(edit.text(), "taro: hi hanako ") << "not the second match of the first word";
    // "hanako" is the only candidate starting with "h", so cycling puts the same text back.
    press(Qt::Key_Tab);
    EXPECT_EQ(edit.text(), "taro: hi hanako ") << "the only match cycles to itself";

    // Text changed from outside (a recalled line, a paste) ends the cycle too.
    edit.setText("ta");
    // After setText, Tab starts over from "ta" and gives the first match again.
    press(Qt::Key_Tab);
    EXPECT_EQ(edit.text(), "taro: ");
}

TEST(InputEditCompletion, TabKeepsTheFocusInTheInputLineEvenWithoutAMatch) {
    QWidget window;
    // Both widgets are children of window, which owns them and deletes them.
    auto* edit = new CInputEdit(&window);
    auto* other = new QLineEdit(&window);
    // The second line edit sits below the first so the two do not overlap, and it gives Tab
    // somewhere else to take the focus.
    other->move(0, 40);
    edit->SetCompleter([] { return QStringList{"taro"}; });
    window.show();
    window.activateWindow();
    // Focus checks only mean something in an active window; ASSERT ends the test if activation
    // never happens.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());

    edit->setText("zz");
    // "zz" matches nothing, yet the Tab is still taken and the text stays the same.
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->text(), "zz");
    // A second Tab with no match also leaves the focus in the input line and away from the other
    // widget.
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_FALSE(other->hasFocus());
}
