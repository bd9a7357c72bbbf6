// The input line as the user drives it: real key events on a real widget.
#include "views/InputEdit.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

class InputEditTest : public ::testing::Test {
protected:
    InputEditTest() {
        edit.SetSubmitHandler([this](const QString& line) { sent.append(line); });
    }

    void Key(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&edit, &press);
    }
    void Type(const QString& text) { edit.insert(text); }
    void Send(const QString& text) {
        Type(text);
        Key(Qt::Key_Return);
    }

    CInputEdit edit;
    QStringList sent;
};

TEST_F(InputEditTest, ReturnSendsTheLineAndEmptiesTheField) {
    Key(Qt::Key_Return);
    EXPECT_TRUE(sent.isEmpty()) << "an empty field sends nothing";
    EXPECT_TRUE(edit.History().isEmpty());

    Send(QStringLiteral("こんにちは、世界"));
    Send(QStringLiteral("/join #日本"));
    EXPECT_EQ(sent,
              (QStringList{QStringLiteral("こんにちは、世界"), QStringLiteral("/join #日本")}));
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_EQ(edit.History().size(), 2);
}

TEST_F(InputEditTest, UpAndDownBrowseTheHistoryAndStopAtItsEnds) {
    Key(Qt::Key_Up);
    EXPECT_TRUE(edit.text().isEmpty()) << "nothing to recall yet";
    for (const char* line : {"one", "two", "three"})
        Send(line);

    Type("draft");
    Key(Qt::Key_Down);
    EXPECT_EQ(edit.text(), "draft") << "Down without browsing leaves the text";
    EXPECT_EQ(edit.cursorPosition(), 5);

    struct Step {
        int key;
        const char* shown;
    };
    for (const Step& s :
         {Step{Qt::Key_Up, "three"}, Step{Qt::Key_Up, "two"}, Step{Qt::Key_Up, "one"},
          Step{Qt::Key_Up, "one"}, Step{Qt::Key_Down, "two"}, Step{Qt::Key_Down, "three"},
          Step{Qt::Key_Down, "three"}}) {
        Key(s.key);
        EXPECT_EQ(edit.text(), s.shown);
        EXPECT_EQ(edit.cursorPosition(), edit.text().size()) << "the caret goes to the end";
    }
}

TEST_F(InputEditTest, ARecalledLineSentUnchangedMovesToTheNewestPlace) {
    for (const char* line : {"a", "b", "c"})
        Send(line);
    Key(Qt::Key_Up);
    Key(Qt::Key_Up); // "b"
    Key(Qt::Key_Return);
    EXPECT_EQ(edit.History(), (QStringList{"a", "c", "b"}));
    // A new line typed twice is kept twice.
    Send("d");
    Send("d");
    EXPECT_EQ(edit.History(), (QStringList{"a", "c", "b", "d", "d"}));
}

TEST_F(InputEditTest, HistoryKeepsTheNewestFifty) {
    for (int i = 1; i <= CInputEdit::kHistorySize + 1; ++i)
        Send(QString::number(i));
    ASSERT_EQ(edit.History().size(), CInputEdit::kHistorySize);
    EXPECT_EQ(edit.History().first(), "2");
    EXPECT_EQ(edit.History().last(), "51");
}

TEST_F(InputEditTest, EscapeSendsTheCancelCharacterAndClearsWithoutTouchingHistory) {
    Send("kept");
    Key(Qt::Key_Up);
    Type(" more");
    Key(Qt::Key_Escape);
    EXPECT_EQ(sent.last(), QString(QChar(27)));
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_EQ(edit.HistoryIndex(), -1);
    EXPECT_EQ(edit.History(), QStringList{"kept"});
}

TEST_F(InputEditTest, LongLinesScrollAndInputMethodsStayOn) {
    edit.resize(80, edit.sizeHint().height());
    const QString longLine(600, QChar(0x3042)); // far wider than the field
    Type(longLine);
    EXPECT_EQ(edit.text(), longLine) << "the field takes more than fits its width";
    EXPECT_TRUE(edit.testAttribute(Qt::WA_InputMethodEnabled));
}

} // namespace
