// The page pane driven as the chat view drives it, with UTF-8 names and lines, on a real shown
// widget.
#include "views/ReceiveView.h"

#include "platform/Utf8.h"
#include "support/EventLoop.h"
#include "views/CaptionStrip.h"
#include "views/FlatButton.h"
#include "views/InputEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Fixture that shows a 400x300 CReceiveView and waits until it is active, since the focus and
// visibility checks only hold in an active window.
class ReceiveViewTest : public ::testing::Test {
protected:
    ReceiveViewTest() : view({QStringLiteral("Noto Sans CJK JP"), 0, 10}) {
        view.resize(400, 300);
        view.show();
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
    }

    QString Text(const std::string& name) const {
        CTranscriptCtrl* transcript = view.Transcript(std::string(name));
        return transcript ? transcript->Text() : QStringLiteral("<none>");
    }
    // Lines arriving in one turn of the event loop; the page scrolls once they are in (within a
    // frame of the last scroll).
    void Lines(const std::string& target, int count) {
        // Every line is added before the event loop runs, so they arrive as one burst.
        for (int i = 0; i < count; ++i)
            view.AddLine(std::string(target), std::string("花子> " + std::to_string(i) + "行目\n"),
                         false, "10:00 ");
        QApplication::processEvents();
        // The page exists only for an open target; if it does, the test waits up to 1000 ms until
        // its deferred scroll has been done.
        if (CTranscriptCtrl* transcript = view.Transcript(std::string(target))) {
            ASSERT_TRUE(
                testsupport::WaitUntil([&] { return !transcript->IsScrollPending(); }, 1000));
        }
    }

    CReceiveView view;
};

TEST_F(ReceiveViewTest, TargetsAreMatchedIgnoringLetterCaseOnly) {
    view.OpenTarget(std::string("#Zephtal"));
    view.OpenTarget(std::string("#ッ")); // no byte of a kana is a letter to upper-case
    view.OpenTarget(std::string("#イ"));
    // Only ASCII letters fold: other emoji, other accents' cases are other pages.
    view.OpenTarget(std::string("#😀"));
    // Each emoji is its own page: nothing folds them together.
    view.OpenTarget(std::string("#😁"));
    view.OpenTarget(std::string("#café"));
    view.OpenTarget(std::string("#CAFÉ"));
    view.AddLine(std::string("#😀"), std::string("a😀> 絵文字😀\n"), false, "10:00 ");
    // The nick holds a combining mark as raw UTF-8 bytes, and the expectation below keeps it as a
    // separate code point, so the text arrives unnormalised; "#CAFé" finds "#café" because only
    // the ASCII letters C, A and F fold.
    view.AddLine(std::string("#CAFé"), std::string("e\xCC\x81> 𠮷野家\n"), false, "10:00 ");
    EXPECT_EQ(Text("#😀"), QStringLiteral("10:00 a😀> 絵文字😀\n"));
    EXPECT_TRUE(Text("#😁").isEmpty());
    EXPECT_EQ(Text("#café"), QStringLiteral("10:00 e\u0301> 𠮷野家\n"));
    EXPECT_TRUE(Text("#CAFÉ").isEmpty());
    // "#ZEPHTAL" reaches the page opened as "#Zephtal", and the lookup by "#zephtal" finds that
    // same page.
    view.AddLine(std::string("#ZEPHTAL"), std::string("太郎> やあ\n"), false, "10:00 ");
    view.AddLine(std::string("#ッ"), std::string("太郎> 小さいツ\n"), false, "10:00 ");
    EXPECT_TRUE(Text("#zephtal").endsWith(QStringLiteral("太郎> やあ\n")));
    EXPECT_TRUE(Text("#ッ").endsWith(QStringLiteral("小さいツ\n")));
    EXPECT_TRUE(Text("#イ").isEmpty());

    // A named target with no page loses the line rather than sending it to whichever page is
    // shown.
    view.AddLine(std::string("#unknown"), std::string("行き先なし\n"), false, "10:00 ");
    for (const char* name : {"#Zephtal", "#ッ", "#イ", "#😀", "#😁", "#café", "#CAFÉ"})
        EXPECT_FALSE(Text(name).contains(QStringLiteral("行き先なし")));
}

TEST_F(ReceiveViewTest, LinesAreStampedAndGoToTheNamedOrTheShownPage) {
    view.OpenTarget(std::string("#a"));
    view.OpenTarget(std::string("#b"));
    // An empty target means the page on show, which is "#b", the one opened last.
    view.AddLine("", std::string("サーバより >shown page\n"), false, "07:42 ");
    EXPECT_TRUE(Text("#a").isEmpty());
    const QString line = Text("#b");
    // The anchors make sure the page holds exactly the stamp, the line and one line break.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^07:42 サーバより >shown page\\n$"))
                    .match(line)
                    .hasMatch())
        << line.toStdString();
    const std::vector<zephtal::ShownRun> runs = view.Current()->LineRuns(0);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, QStringLiteral("07:42 "));
    EXPECT_EQ(runs[0].colour, QColor(0, 0, 255));
    EXPECT_EQ(runs[1].colour, view.Colours().server);

    // Closing "" closes the page on show and leaves none current; it does not fall back to "#a".
    view.CloseTarget("");
    EXPECT_EQ(view.Current(), nullptr);
    view.AddLine("", std::string("どこへも行かない\n"), false,
                 "10:00 "); // nothing shown: dropped, no crash
    // "#b" was the page on show, so closing "" removed it.
    EXPECT_EQ(view.Transcript(std::string("#b")), nullptr);
}

TEST_F(ReceiveViewTest, ShowAndCloseSwitchThePageAndCaption) {
    view.OpenTarget(std::string("#一"));
    CTranscriptCtrl* first = view.Current();
    view.OpenTarget(std::string("#二"));
    EXPECT_EQ(view.Caption()->Text(), QStringLiteral("#二"));
    // Opening a page shows it and hides the one shown before.
    EXPECT_FALSE(first->isVisible());

    // Showing a name with no page changes neither the page nor the caption.
    view.ShowTarget(std::string("#どこにもない"));
    EXPECT_EQ(view.Caption()->Text(), QStringLiteral("#二"));

    view.ShowTarget(std::string("#一"));
    EXPECT_EQ(view.Current(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(view.Transcript(std::string("#二"))->isVisible());
    EXPECT_EQ(view.Caption()->Text(), QStringLiteral("#一"));

    // Closing the current page leaves no page current, though "#二" stays open.
    view.CloseTarget(std::string("#一"));
    EXPECT_EQ(view.Current(), nullptr);
    EXPECT_EQ(view.Transcript(std::string("#一")), nullptr);
    EXPECT_NE(view.Transcript(std::string("#二")), nullptr);

    // SetCaption replaces the caption with any text, not only a page name.
    view.SetCaption(std::string("#二 トピック: 雑談"));
    EXPECT_EQ(view.Caption()->Text(), QStringLiteral("#二 トピック: 雑談"));
}

// Closing a page that is not on screen leaves the shown one current, and showing another page
// afterwards leaves exactly that one visible.
TEST_F(ReceiveViewTest, ClosingAnotherPageKeepsOnePageOnScreen) {
    for (const char* name : {"#b", "#c", "#z"})
        view.OpenTarget(name);
    // "#z" was opened last, so it is the page on show.
    CTranscriptCtrl* z = view.Transcript("#z");
    view.CloseTarget("#c");
    EXPECT_EQ(view.Current(), z);
    EXPECT_TRUE(z->isVisible());
    // The empty target reaches "#z", which is still current.
    view.AddLine("", std::string("見えているページへ\n"), false, "10:00 ");
    EXPECT_TRUE(z->Text().contains(QStringLiteral("見えているページへ")));

    view.CloseTarget("#z");
    EXPECT_EQ(view.Current(), nullptr);
    view.OpenTarget("#y");
    // With no page current, opening "#y" and then showing "#b" must leave only "#b" visible.
    view.ShowTarget("#b");
    EXPECT_TRUE(view.Transcript("#b")->isVisible());
    EXPECT_FALSE(view.Transcript("#y")->isVisible());
}

TEST_F(ReceiveViewTest, PinStopsScrollingUntilTheNextLineAfterRelease) {
    view.OpenTarget(std::string("#chan"));
    // 100 lines overflow the 300-pixel pane, so the scroll bar has a range and follows the last
    // line to the bottom.
    Lines("#chan", 100);
    QScrollBar* bar = view.Current()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // The pin is clicked while scrolled away, so the next 30 lines must leave the bar at 10.
    bar->setValue(10);
    EXPECT_EQ(view.PinButton()->toolTip(), QStringLiteral("スクロールを固定します"));
    QTest::mouseClick(view.PinButton(), Qt::LeftButton);
    ASSERT_TRUE(view.IsScrollLocked());
    EXPECT_EQ(view.PinButton()->toolTip(), QStringLiteral("スクロールの固定を解除します"));
    Lines("#chan", 30);
    EXPECT_EQ(bar->value(), 10);

    QTest::mouseClick(view.PinButton(), Qt::LeftButton);
    ASSERT_FALSE(view.IsScrollLocked());
    EXPECT_EQ(bar->value(), 10) << "releasing the pin does not scroll by itself";
    // Only the next line after the release brings the page back to the bottom.
    Lines("#chan", 1);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(ReceiveViewTest, HistoryFillsThePageAndEndsOnTheLastLine) {
    std::string history;
    // Sixty complete lines ending in CR LF; i % 50 keeps the minutes between 10 and 59.
    for (int i = 0; i < 60; ++i)
        history += std::string("12:" + std::to_string(10 + i % 50) + " 太郎> 昔の話 " +
                               std::to_string(i) + "\r\n");
    history += std::string("x\r\n") + std::string("12:00 途中まで");
    view.OpenTargetWithHistory(std::string("#過去"), history);
    CTranscriptCtrl* page = view.Transcript(std::string("#過去"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(view.Current(), page);
    EXPECT_EQ(page->LineCount(), 60);
    EXPECT_TRUE(page->Text().endsWith(QStringLiteral("太郎> 昔の話 59\n")));
    EXPECT_FALSE(page->Text().contains(QStringLiteral("途中まで")));
    // Loading history leaves the page scrolled to its last line.
    EXPECT_EQ(page->verticalScrollBar()->value(), page->verticalScrollBar()->maximum());
    EXPECT_EQ(view.Caption()->Text(), QStringLiteral("#過去"));
}

TEST_F(ReceiveViewTest, InputCrossesInUtf8) {
    std::vector<std::string> sent;
    // The pane's handler gets std::string, so the check compares UTF-8 bytes with the literal.
    view.SetSubmitHandler([&](const std::string& line) { sent.push_back(line); });
    view.Input()->insert(QStringLiteral("こんにちは"));
    QTest::keyClick(view.Input(), Qt::Key_Return);
    ASSERT_EQ(sent, std::vector<std::string>{std::string("こんにちは")});

    view.Input()->insert(QStringLiteral("#雑談"));
    // TakeInputText returns the input line's text as UTF-8 and empties the field.
    EXPECT_EQ(view.TakeInputText(), std::string("#雑談"));
    EXPECT_TRUE(view.Input()->text().isEmpty());
}

TEST_F(ReceiveViewTest, CopyMenuAndPaste) {
    view.OpenTarget(std::string("#c"));
    view.AddLine(std::string("#c"), std::string("コピーする行\n"), false, "10:00 ");
    CTranscriptCtrl* page = view.Current();
    EXPECT_FALSE(view.CanCopy());

    // A mouse context-menu request at (5, 5) in the page viewport, with its global point mapped
    // from there.
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5),
                              page->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(page->viewport(), &request);
    ASSERT_TRUE(view.EditMenu()->isVisible());
    QStringList enabled;
    for (QAction* action : view.EditMenu()->actions())
        if (action->isEnabled() && !action->isSeparator())
            enabled << action->text();
    // With nothing selected, every action in the menu is off, copy included.
    EXPECT_TRUE(enabled.isEmpty()) << "nothing selected: copy is off too";
    view.EditMenu()->hide();

    page->SelectAll();
    ASSERT_TRUE(view.CanCopy());
    QApplication::sendEvent(page->viewport(), &request);
    enabled.clear();
    for (QAction* action : view.EditMenu()->actions())
        if (action->isEnabled() && !action->isSeparator())
            enabled << action->text();
    EXPECT_EQ(enabled, QStringList{QStringLiteral("コピー(&C)\tCtrl+C")});
    enabled.clear();
    // The clipboard check that follows shows that the action at index 3 is the one that copies.
    view.EditMenu()->actions()[3]->trigger();
    view.EditMenu()->hide();
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("コピーする行")));

    QApplication::clipboard()->setText(QStringLiteral("貼り付けた"));
    // Paste puts the clipboard text into the input line, not into the page.
    view.Paste();
    EXPECT_EQ(view.Input()->text(), QStringLiteral("貼り付けた"));
}

TEST_F(ReceiveViewTest, FocusStaysWithTheInputLine) {
    view.OpenTarget(std::string("#f"));
    CTranscriptCtrl* page = view.Current();
    page->setFocus();
    ASSERT_TRUE(page->hasFocus());
    // Tab in a page moves the focus to the input line.
    QTest::keyClick(page, Qt::Key_Tab);
    EXPECT_TRUE(view.Input()->hasFocus()) << "Tab in a page goes to the input line";

    page->setFocus();
    view.AddLine(std::string("#f"), std::string("新しい行\n"), false, "10:00 ");
    EXPECT_TRUE(view.Input()->hasFocus()) << "a new line brings the focus back";

    page->setFocus();
    // Focus given to the pane is passed on to the input line.
    view.setFocus();
    EXPECT_TRUE(view.Input()->hasFocus()) << "the pane hands its focus on";
}

TEST_F(ReceiveViewTest, ChildrenFollowTheLayoutTable) {
    view.OpenTarget(std::string("#l"));
    view.resize(500, 320);
    QApplication::processEvents();
    // The caption is 19 high at the top; the pin is 16x15 with 2-pixel margins, 482+16 = 498; the
    // page runs from 19 to 295, and the 20-high input line fills 300 to 320, so 5 pixels lie
    // between page and input.
    EXPECT_EQ(view.Caption()->geometry(), QRect(0, 0, 500, 19));
    EXPECT_EQ(view.PinButton()->geometry(), QRect(482, 2, 16, 15));
    EXPECT_EQ(view.Current()->geometry(), QRect(0, 19, 500, 276));
    EXPECT_EQ(view.Input()->geometry(), QRect(0, 300, 500, 20));
}

TEST_F(ReceiveViewTest, DisplayFontReachesEveryPage) {
    view.OpenTarget(std::string("#x"));
    view.OpenTarget(std::string("#y"));
    // As the expectations below check, style 3 gives a font that is both bold and italic.
    view.SetDisplayFont(std::string("Noto Serif CJK JP"), 3, 14);
    for (const char* name : {"#x", "#y"}) {
        const QFont font = view.Transcript(std::string(name))->font();
        EXPECT_EQ(font.pointSize(), 14) << name;
        EXPECT_TRUE(font.bold() && font.italic()) << name;
    }
    // A page opened after the change gets the new font too.
    view.OpenTarget(std::string("#z"));
    EXPECT_EQ(view.Transcript(std::string("#z"))->font().pointSize(), 14) << "later pages too";
}

// Update reports whether the views should apply the change: an empty face changes nothing, and a
// size that is not positive still takes the new face but resets the style to 0, keeps the size and
// returns false.
TEST(DisplayFontTest, ChangesAreTakenAsTheViewsTakeThem) {
    struct Case {
        const char* what;
        QString face;
        int style;
        int size;
        bool applies;
        zephtal::DisplayFont after;
    };
    const zephtal::DisplayFont start{QStringLiteral("Sans"), 0, 10};
    const Case cases[] = {
        {"empty face", {}, 1, 12, false, start},
        {"nothing differs", QStringLiteral("Sans"), 0, 10, false, start},
        {"size not positive keeps the face only",
         QStringLiteral("Serif"),
         1,
         0,
         false,
         {QStringLiteral("Serif"), 0, 10}},
        {"style only", QStringLiteral("Sans"), 2, 10, true, {QStringLiteral("Sans"), 2, 10}},
        {"all", QStringLiteral("Serif"), 3, 20, true, {QStringLiteral("Serif"), 3, 20}},
    };
    for (const Case& c : cases) {
        // Each case starts from its own copy of start.
        zephtal::DisplayFont font = start;
        EXPECT_EQ(font.Update(c.face, c.style, c.size), c.applies) << c.what;
        EXPECT_EQ(font, c.after) << c.what;
    }
}

} // namespace
