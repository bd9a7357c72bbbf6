// The text cursors' rest: after a while without input they stop blinking and stay shown, input
// makes them blink again at the flash time they had, and a flash time the user or the platform
// set is theirs. Real line edits on the offscreen platform, whose blink timer is watched.
#include "app/CursorBlinkRest.h"
#include "app/ChatApp.h"
#include "views/ChatView.h"
#include "views/InputEdit.h"
#include "views/ReceiveView.h"

#include "app/RunningAppTest.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

using std::chrono::milliseconds;

QStyleHints* Hints() { return QGuiApplication::styleHints(); }

// Counts the timer events that reach a line edit's text control: its blink timer's.
class BlinkCounter : public QObject {
public:
    explicit BlinkCounter(QLineEdit* edit) {
        for (QObject* child : edit->children())
            if (child->inherits("QWidgetLineControl"))
                m_control = child;
        if (m_control)
            m_control->installEventFilter(this);
    }
    bool Found() const { return m_control != nullptr; }
    int blinks = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer)
            ++blinks;
        return false;
    }

private:
    QObject* m_control = nullptr;
};

// The field is empty: a dark pixel inside its frame is the caret on show.
bool CaretShown(QLineEdit* edit) {
    const QImage image = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 2; y < image.height() - 2; ++y)
        for (int x = 2; x < image.width() - 2; ++x)
            if (qGray(image.pixel(x, y)) < 80)
                return true;
    return false;
}

class CursorBlinkRestTest : public ::testing::Test {
protected:
    // A blink every 20 ms, so that a few tenths of a second show whether the caret blinks.
    static constexpr int kFlashMs = 40;
    static constexpr milliseconds kRestAfter{600};

    void SetUp() override {
        m_platformFlashTime = Hints()->cursorFlashTime();
        Hints()->setCursorFlashTime(kFlashMs);
        auto* layout = new QVBoxLayout(&m_window);
        m_edit = new QLineEdit;
        m_other = new QLineEdit;
        layout->addWidget(m_edit);
        layout->addWidget(m_other);
        m_window.show();
        m_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        m_edit->setFocus();
        ASSERT_TRUE(m_edit->hasFocus());
        m_blinks = std::make_unique<BlinkCounter>(m_edit);
        ASSERT_TRUE(m_blinks->Found());
    }
    void TearDown() override { Hints()->setCursorFlashTime(m_platformFlashTime); }

    // Whether the caret blinks over a few of its periods: the blink timer fires, and the caret is
    // painted off at least once.
    struct Seen {
        int blinks = 0;
        bool everShown = false;
        bool everHidden = false;
    };
    Seen Watch(int ms = 6 * kFlashMs) {
        const int before = m_blinks->blinks;
        Seen seen;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (CaretShown(m_edit))
                seen.everShown = true;
            else
                seen.everHidden = true;
        }
        seen.blinks = m_blinks->blinks - before;
        return seen;
    }

    int m_platformFlashTime = 0;
    QWidget m_window;
    QLineEdit* m_edit = nullptr;
    QLineEdit* m_other = nullptr;
    std::unique_ptr<BlinkCounter> m_blinks;
    bool m_shortcutTaken = false;
};

TEST_F(CursorBlinkRestTest, WithoutInputTheCaretStandsShownAndInputMakesItBlinkAgain) {
    const struct {
        const char* name;
        std::function<void(QLineEdit*)> input;
    } inputs[] = {
        {"a key", [](QLineEdit* edit) { QTest::keyClick(edit, Qt::Key_A); }},
        {"a key a shortcut takes",
         [this](QLineEdit* edit) {
             QTest::keyClick(edit, Qt::Key_F5, Qt::ControlModifier);
             EXPECT_TRUE(m_shortcutTaken);
         }},
        {"a mouse press", [](QLineEdit* edit) { QTest::mouseClick(edit, Qt::LeftButton); }},
        {"a press in another field",
         [this](QLineEdit*) { QTest::mouseClick(m_other, Qt::LeftButton); }},
        {"input-method text",
         [](QLineEdit* edit) {
             QInputMethodEvent event(QStringLiteral("か"), {});
             QCoreApplication::sendEvent(edit, &event);
         }},
    };
    QShortcut shortcut(QKeySequence(Qt::CTRL | Qt::Key_F5), &m_window);
    QObject::connect(&shortcut, &QShortcut::activated, [this] { m_shortcutTaken = true; });
    CCursorBlinkRest rest(kRestAfter);
    QElapsedTimer sinceInput;
    sinceInput.start();
    {
        const Seen seen = Watch();
        ASSERT_GT(seen.blinks, 3) << "the caret blinks at first";
        ASSERT_TRUE(seen.everHidden && seen.everShown);
    }
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return rest.IsResting(); }, 5000));
        EXPECT_GE(sinceInput.elapsed(), kRestAfter.count() - 1)
            << "no sooner than the time without input";
        EXPECT_EQ(Hints()->cursorFlashTime(), 0);
        const Seen resting = Watch();
        EXPECT_EQ(resting.blinks, 0) << "no timer wakes the field";
        EXPECT_TRUE(resting.everShown && !resting.everHidden) << "the caret stays shown";

        sinceInput.start();
        input.input(m_edit);
        EXPECT_FALSE(rest.IsResting());
        EXPECT_EQ(Hints()->cursorFlashTime(), kFlashMs) << "the flash time it had";
        m_edit->setFocus();
        m_edit->clear();
        EXPECT_GT(Watch().blinks, 2) << "it blinks again";
    }
}

// Each input puts the rest off by the whole time again.
TEST_F(CursorBlinkRestTest, InputPutsTheRestOff) {
    CCursorBlinkRest rest(kRestAfter);
    QElapsedTimer sinceInput;
    for (int i = 0; i < 3; ++i) {
        testsupport::RunFor(int(kRestAfter.count()) / 2);
        ASSERT_FALSE(rest.IsResting());
        sinceInput.start();
        QTest::keyClick(m_edit, Qt::Key_B);
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rest.IsResting(); }, 5000));
    EXPECT_GE(sinceInput.elapsed(), kRestAfter.count() - 1);
}

// A flash time of 0 (the user wants no blinking) is left as it is; one set while the cursors rest
// is kept, blinking again; the last flash time is put back when the rest goes.
TEST_F(CursorBlinkRestTest, AFlashTimeSetElsewhereIsKept) {
    Hints()->setCursorFlashTime(0);
    {
        CCursorBlinkRest rest(kRestAfter);
        rest.Rest();
        EXPECT_FALSE(rest.IsResting());
        QTest::keyClick(m_edit, Qt::Key_C);
        EXPECT_EQ(Hints()->cursorFlashTime(), 0);
        testsupport::RunFor(2 * int(kRestAfter.count()));
        EXPECT_EQ(Hints()->cursorFlashTime(), 0);
        const Seen seen = Watch();
        EXPECT_EQ(seen.blinks, 0);
        EXPECT_TRUE(seen.everShown && !seen.everHidden);
    }
    EXPECT_EQ(Hints()->cursorFlashTime(), 0);

    Hints()->setCursorFlashTime(kFlashMs);
    CCursorBlinkRest rest(kRestAfter);
    rest.Rest();
    ASSERT_TRUE(rest.IsResting());
    Hints()->setCursorFlashTime(2 * kFlashMs);
    EXPECT_FALSE(rest.IsResting());
    EXPECT_GT(Watch().blinks, 2) << "it blinks at the new flash time";
    QTest::keyClick(m_edit, Qt::Key_D);
    EXPECT_EQ(Hints()->cursorFlashTime(), 2 * kFlashMs);

    rest.Rest();
    QTest::keyClick(m_edit, Qt::Key_E);
    EXPECT_EQ(Hints()->cursorFlashTime(), 2 * kFlashMs);
    {
        CCursorBlinkRest another(kRestAfter);
        another.Rest();
        ASSERT_EQ(Hints()->cursorFlashTime(), 0);
    }
    EXPECT_EQ(Hints()->cursorFlashTime(), 2 * kFlashMs) << "put back as the rest goes";
}

class CursorBlinkRestAppTest : public RunningAppTest {};

// The program has one for all its windows: the input line of a window left alone stops blinking,
// and a key in it makes it blink again.
TEST_F(CursorBlinkRestAppTest, TheProgramsInputLineRests) {
    const int platformFlashTime = Hints()->cursorFlashTime();
    ASSERT_GT(platformFlashTime, 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NE(m_app->CursorBlinkRest(), nullptr);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    CInputEdit* input = m_app->View()->ReceiveView()->Input();
    input->setFocus();
    ASSERT_TRUE(input->hasFocus());
    BlinkCounter blinks(input);
    ASSERT_TRUE(blinks.Found());

    m_app->CursorBlinkRest()->Rest();
    const int before = blinks.blinks;
    testsupport::RunFor(platformFlashTime + 100);
    EXPECT_EQ(blinks.blinks, before);

    QTest::keyClick(input, Qt::Key_A);
    EXPECT_EQ(Hints()->cursorFlashTime(), platformFlashTime);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return blinks.blinks > before; }, 5000));
    m_app.reset();
    EXPECT_EQ(Hints()->cursorFlashTime(), platformFlashTime);
}

} // namespace
