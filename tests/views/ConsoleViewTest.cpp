// The console pane and the small controls the panes share.
#include "views/ConsoleView.h"

#include "platform/Utf8.h"
#include "support/EventLoop.h"
#include "views/CaptionStrip.h"
#include "views/FlatButton.h"
#include "views/Icons.h"
#include "views/InputEdit.h"
#include "views/ReceiveView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// One display font shared by every pane built in this file.
const zephtal::DisplayFont kFont{QStringLiteral("Noto Sans CJK JP"), 0, 10};

// The colour of the text after the time stamp on the console's last line.
QColor LastLineColour(const CConsoleView& console) {
    const CTranscriptCtrl& page = *console.Transcript();
    // LineRuns splits a line into coloured runs; the first is the time stamp, so the second holds
    // the text after it.
    const std::vector<zephtal::ShownRun> runs = page.LineRuns(page.LineCount() - 1);
    // With fewer than two runs a default QColor is returned, so the checks fail instead of reading
    // past the end.
    return runs.size() > 1 ? runs[1].colour : QColor();
}

// Light colours on a dark background, each kind of line in its colour: errors red, the
// program's own lines green, the rest white; LookTest checks their contrast.
TEST(ConsoleViewTest, LightColoursOnTheDarkBackground) {
    CConsoleView console(kFont);
    EXPECT_EQ(console.Caption()->Text(), QStringLiteral("コンソール"));
    const QColor background = console.Transcript()->palette().color(QPalette::Base);
    // QColor lightness runs from 0 to 255, so a value under 80 marks a dark background.
    EXPECT_LT(background.lightness(), 80);

    struct Case {
        const char* line;
        int hue; // -1: no hue, a white
    };
    // On the HSL wheel, hue 0 is red and 120 is green; QColor::hslHue returns -1 for an achromatic
    // colour such as white.
    const Case cases[] = {
        {"Zephtalより >エラー = 接続が切れました\n", 0},
        {"Zephtalより >接続しました\n", 120},
        {"サーバ応答より >No such channel\n", -1},
        {"#雑談:太郎さんより >やあ\n", -1},
    };
    for (const Case& c : cases) {
        // "10:00 " is the time stamp that forms each line's first run.
        console.AddLine(std::string(c.line), false, "10:00 ");
        const QColor colour = LastLineColour(console);
        EXPECT_EQ(colour.hslHue(), c.hue) << c.line;
        // A lightness over 110 keeps each line light against a background under 80.
        EXPECT_GT(colour.lightness(), 110) << c.line;
    }
    // The page is drawn on that background, not on a white one of its own.
    console.resize(300, 200);
    const QImage picture = console.Transcript()->viewport()->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    // The pixel two in from the bottom-right corner lies past any text, so it shows the viewport's
    // own fill.
    EXPECT_EQ(picture.pixel(picture.width() - 2, picture.height() - 2), background.rgb());
}

// The console and a page side by side in one window, as the chat view holds them.
class ConsoleBesidePageTest : public ::testing::Test {
protected:
    ConsoleBesidePageTest() {
        // The layout is parented to the window, so the window owns both panes and deletes them;
        // the raw pointers only borrow them.
        auto* layout = new QVBoxLayout(&window);
        console = new CConsoleView(kFont);
        page = new CReceiveView(kFont);
        layout->addWidget(console);
        layout->addWidget(page);
        window.resize(400, 500);
        window.show();
        window.activateWindow();
        // The focus checks in these tests need an active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // Opens the "#p" target so AddLine on "#p" has a page to write to.
        page->OpenTarget(std::string("#p"));
    }

    QWidget window;
    CConsoleView* console;
    CReceiveView* page;
};

TEST_F(ConsoleBesidePageTest, ALineDoesNotTakeTheFocus) {
    page->Input()->setFocus();
    ASSERT_TRUE(page->Input()->hasFocus());
    // A console line must leave the focus in the page's input line.
    console->AddLine(std::string("Zephtalより >お知らせ\n"), false, "10:00 ");
    EXPECT_TRUE(page->Input()->hasFocus());
}

TEST_F(ConsoleBesidePageTest, EachPinHoldsOnlyItsOwnPane) {
    // Eighty lines in each pane give both views a scroll range well beyond 3, which the check
    // below needs.
    for (int i = 0; i < 80; ++i) {
        console->AddLine(std::string("サーバ応答より >" + std::to_string(i) + "\n"), false,
                         "10:00 ");
        page->AddLine(std::string("#p"), std::string("花子> " + std::to_string(i) + "\n"), false,
                      "10:00 ");
    }
    // Scrolling to the end is deferred, so the bars are read only once neither view has a scroll
    // pending, or the test stops at the limit given.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            return !page->Current()->IsScrollPending() && !console->Transcript()->IsScrollPending();
        },
        1000));
    QScrollBar* consoleBar = console->Transcript()->verticalScrollBar();
    QScrollBar* pageBar = page->Current()->verticalScrollBar();
    ASSERT_GT(consoleBar->maximum(), 3);
    consoleBar->setValue(3);
    // The console's pin locks its scrolling at position 3; the page has its own pin and stays
    // unlocked.
    QTest::mouseClick(console->PinButton(), Qt::LeftButton);
    ASSERT_TRUE(console->IsScrollLocked());
    EXPECT_FALSE(page->IsScrollLocked());
    for (int i = 0; i < 20; ++i) {
        console->AddLine(std::string("サーバ応答より >more\n"), false, "10:00 ");
        page->AddLine(std::string("#p"), std::string("花子> more\n"), false, "10:00 ");
    }
    // The page scrolls within a frame of its last scroll; the pinned console never does.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            return !page->Current()->IsScrollPending() && !console->Transcript()->IsScrollPending();
        },
        1000));
    EXPECT_EQ(consoleBar->value(), 3);
    EXPECT_EQ(pageBar->value(), pageBar->maximum());
}

void SendMouse(QWidget* widget, QEvent::Type type) {
    // A point four pixels in from the corner, inside the button.
    const QPointF at(4, 4);
    // Press and double-click report the left button as held; the release reports none, as after a
    // real release.
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST(FlatButtonTest, EveryPressOfADoubleClickCounts) {
    CFlatButton button(zephtal::icons::PinReleased());
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    SendMouse(&button, QEvent::MouseButtonPress);
    SendMouse(&button, QEvent::MouseButtonRelease);
    // The double-click event stands for the second press of the pair, so it must also count.
    SendMouse(&button, QEvent::MouseButtonDblClick);
    EXPECT_TRUE(button.isDown()) << "held down: drawn sunken";
    SendMouse(&button, QEvent::MouseButtonRelease);
    // Two press-and-release pairs give two clicks.
    EXPECT_EQ(clicks, 2);
}

TEST(FlatButtonTest, RaisedOnlyWhileThePointerIsOver) {
    CFlatButton button(zephtal::icons::Close());
    button.show();
    EXPECT_EQ(button.size(), QSize(16, 15));
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    // QEnterEvent takes local, window and global positions.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), button.mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(&button, &enter);
    // IsHot follows the pointer: true after Enter, false after Leave.
    EXPECT_TRUE(button.IsHot());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.IsHot());
}

} // namespace
