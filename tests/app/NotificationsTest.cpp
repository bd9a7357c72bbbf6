// Unread marks in the channel box and the window title, and desktop notices: the gate that
// spaces them, and when the window offers a line at all.
#include "app/ActivityList.h"
#include "app/DesktopNotices.h"
#include "app/MainFrame.h"
#include "platform/Utf8.h"
#include "settings/SettingsSchema.h"
#include "views/Icons.h"

#include "app/RecordingNoticeSink.h"
#include "app/RunningAppTest.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// ---- The gate ------------------------------------------------------------------------------

TEST(DesktopNoticeGate, SpacesNoticesPerConversationAndInAll) {
    struct Offer {
        qint64 atMs;
        const char* conversation;
        bool shown;
    };
    struct Case {
        const char* name;
        std::vector<Offer> offers;
    };
    // The cases are built from the gate's own constant, so they follow any change to it. The last
    // case takes the burst to be four: c1 to c4 pass and c5 at 4 ms is refused. At quiet, c1 at 0
    // has left the span, so c6 passes. At quiet+1, c2 at 1 leaves and c7 passes, but c8 meets four
    // offers (2, 3, quiet, quiet+1) and is refused. At quiet+2, c3 leaves and c8 passes. The first
    // case shows an offer exactly kQuietMs after the last shown one is let through.
    const qint64 quiet = CDesktopNotices::kQuietMs;
    const Case cases[] = {
        {"one conversation, again too soon, then after the quiet time",
         {{0, "#a", true}, {1000, "#a", false}, {quiet - 1, "#a", false}, {quiet, "#a", true}}},
        {"a held-back offer does not restart the quiet time",
         {{0, "#a", true}, {quiet - 1, "#a", false}, {quiet + 1, "#a", true}}},
        {"other conversations are not held back by one",
         {{0, "#a", true}, {10, "#b", true}, {20, "bob", true}, {30, "#a", false}}},
        // A sliding window: at most kBurst in any span of the quiet time.
        {"no more than the burst in the quiet time, whoever calls",
         {{0, "c1", true},
          {1, "c2", true},
          {2, "c3", true},
          {3, "c4", true},
          {4, "c5", false},
          {quiet, "c6", true},
          {quiet + 1, "c7", true},
          {quiet + 1, "c8", false},
          {quiet + 2, "c8", true}}},
    };
    // Each case gets its own gate, sink and clock, so offers shown in one case never hold back the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ShownNotice> shown;
        qint64 now = 0;
        // The clock lambda reads `now` by reference, so setting `now` before each Offer moves the
        // gate's time with no real waiting.
        CDesktopNotices notices(std::make_unique<RecordingNoticeSink>(&shown), [&] { return now; });
        std::size_t expected = 0;
        for (const Offer& offer : c.offers) {
            now = offer.atMs;
            const QString name = QString::fromUtf8(offer.conversation);
            // Offer's answer must agree with what reached the sink, so a refusal that still shows
            // a notice fails here or below.
            EXPECT_EQ(notices.Offer(name, QStringLiteral("line")), offer.shown)
                << offer.conversation << " at " << offer.atMs;
            if (offer.shown) {
                ++expected;
                // This is an ASSERT because shown.back() below needs the vector to have grown.
                ASSERT_EQ(shown.size(), expected);
                EXPECT_EQ(shown.back().title, name);
            }
        }
        // This catches a refused offer that still reached the sink after the last shown one, which
        // the inner check never sees.
        EXPECT_EQ(shown.size(), expected);
    }
}

TEST(DesktopNoticeGate, AClickNamesItsConversationAndAThousandCallersKeepItSmall) {
    std::vector<ShownNotice> shown;
    qint64 now = 0;
    CDesktopNotices notices(std::make_unique<RecordingNoticeSink>(&shown), [&] { return now; });
    QStringList clicked;
    notices.SetClickHandler([&](const QString& name) { clicked << name; });
    ASSERT_TRUE(notices.Offer(QStringLiteral("花子"), QStringLiteral("花子 >いる？")));
    // Both offers come at time 0, but they go to different conversations, so neither holds the
    // other back.
    ASSERT_TRUE(notices.Offer(QStringLiteral("#部屋"), QStringLiteral("太郎 >ぜふ")));
    // Clicking in the reverse order shows that each notice's callback keeps its own conversation,
    // not the latest one offered.
    shown[1].click();
    shown[0].click();
    EXPECT_EQ(clicked, (QStringList{QStringLiteral("#部屋"), QStringLiteral("花子")}));
    EXPECT_EQ(shown[0].body, QStringLiteral("花子 >いる？"));

    // Conversations calling over a long time, each after the quiet time: every one goes out.
    for (int i = 0; i < 1000; ++i) {
        // Each step moves the clock on by the full quiet time, so every earlier offer has left the
        // span. The 1000 offers plus the 2 above give 1002.
        now += CDesktopNotices::kQuietMs;
        EXPECT_TRUE(notices.Offer(QStringLiteral("nick%1").arg(i), QStringLiteral("x")));
    }
    EXPECT_EQ(shown.size(), 1002U);
}

// ---- The window ----------------------------------------------------------------------------

class WindowNotices : public RunningAppTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Start());
        // No clock is passed here, unlike the gate tests, so these tests run on the gate's default
        // timing.
        frame->SetDesktopNotices(
            std::make_unique<CDesktopNotices>(std::make_unique<RecordingNoticeSink>(&shown)));
    }
    // Another window takes the activation, as when the user works elsewhere.
    void ActivateOther() {
        // `other` is a plain top-level widget that is used only to take the activation away from
        // the frame.
        other.show();
        QApplication::setActiveWindow(&other);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        // The helper asserts, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test when
        // activation fails.
        ASSERT_FALSE(frame->isActiveWindow());
    }

    // The recording sink that SetUp installs keeps a pointer to this vector and appends each
    // notice the frame lets out.
    std::vector<ShownNotice> shown;
    QWidget other;
};

TEST_F(WindowNotices, OnlyAWindowInTheBackgroundWithTheSwitchOnOffersTheLine) {
    QApplication::setActiveWindow(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    // The line ends in CR LF, and the check below expects the body without it.
    frame->NotifyAttention(std::string("花子"), std::string("花子 >いる？\r\n"));
    EXPECT_TRUE(shown.empty()) << "the user is looking at the window";

    ASSERT_NO_FATAL_FAILURE(ActivateOther());
    settings::Set(*m_app->Settings(), settings::DesktopNotify, 0);
    frame->NotifyAttention(std::string("花子"), std::string("花子 >いる？\r\n"));
    EXPECT_TRUE(shown.empty()) << "switched off";

    settings::Set(*m_app->Settings(), settings::DesktopNotify, 1);
    // This is the first call that reaches a shown notice, so the two held-back calls above leave
    // nothing for the quiet time to space.
    frame->NotifyAttention(std::string("花子"), std::string("花子 >いる？\r\n"));
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].title, QStringLiteral("花子"));
    EXPECT_EQ(shown[0].body, QStringLiteral("花子 >いる？"));

    // Minimised counts as in the background even while still the active window.
    other.hide();
    // The frame is made active again before it is minimised, so only the minimised state can make
    // it count as in the background.
    QApplication::setActiveWindow(frame);
    frame->showMinimized();
    // The minimise is processed before the call, so the frame's state is already settled when
    // NotifyAttention runs.
    QApplication::processEvents();
    // A different conversation is used so that the per-conversation quiet time after 花子 cannot
    // hold this one back.
    frame->NotifyAttention(std::string("#部屋"), std::string("太郎 >ぜふさん\n"));
    ASSERT_EQ(shown.size(), 2U);
    EXPECT_EQ(shown[1].title, QStringLiteral("#部屋"));
}

// The pixels of an icon as the channel box draws it.
QImage Pixels(const QIcon& icon) { return icon.pixmap(QSize(16, 16)).toImage(); }

TEST_F(WindowNotices, MarksShowInTheBoxAndTheTitleCountsTheConversationsThatCall) {
    QComboBox* box = frame->ChannelBox();
    frame->AddChannelEntry(std::string("#一"), false, true);
    frame->AddChannelEntry(std::string("花子"), true, false);
    frame->AddChannelEntry(std::string("#三"), false, false);
    // These are the icons before any mark. Index 0 stands for the channel entries and index 1 for
    // 花子, and they are compared below against the marked icons.
    const QImage plainChannel = Pixels(box->itemIcon(0));
    const QImage plainUser = Pixels(box->itemIcon(1));

    struct Step {
        const char* name;
        const char* entry;
        UnreadMark mark;
        QString title;
        // The number before the colon matches the entry's 1-based place in the box: #三 is third
        // and 花子 is second.
        QStringList activity; // the status bar's list, in its order
    };
    // The title counts the entries marked Attention. #三 going from Lines to Attention raises the
    // count to (2) but keeps its place after 花子. Clearing 花子 drops it to (1) and takes 花子 off the
    // list. A name that is in no entry changes nothing.
    const Step steps[] = {
        {"new lines", "#三", UnreadMark::Lines, QStringLiteral("#一 - Zephtal"), {"3:#三"}},
        {"a private message",
         "花子",
         UnreadMark::Attention,
         QStringLiteral("(1) #一 - Zephtal"),
         {"2:花子", "3:#三"}},
        {"a keyword hit",
         "#三",
         UnreadMark::Attention,
         QStringLiteral("(2) #一 - Zephtal"),
         {"2:花子", "3:#三"}},
        {"one of them shown",
         "花子",
         UnreadMark::None,
         QStringLiteral("(1) #一 - Zephtal"),
         {"3:#三"}},
        {"no such entry",
         "#ない",
         UnreadMark::Attention,
         QStringLiteral("(1) #一 - Zephtal"),
         {"3:#三"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        frame->SetChannelEntryMark(std::string(step.entry), step.mark);
        EXPECT_EQ(frame->windowTitle(), step.title);
        QStringList activity;
        for (const QToolButton* button : frame->ActivityList()->Buttons())
            activity << button->text();
        EXPECT_EQ(activity, step.activity);
        const int index = box->findText(QString::fromUtf8(step.entry));
        // For the missing entry the step only checks that marking it added nothing to the box.
        if (index < 0) {
            EXPECT_EQ(box->count(), 3);
            continue;
        }
        EXPECT_EQ(frame->ChannelEntryMark(std::string(step.entry)), step.mark);
        const QFont font = box->itemData(index, Qt::FontRole).value<QFont>();
        EXPECT_EQ(font.bold(), step.mark != UnreadMark::None);
        // 花子 sits at index 1, so its icon is compared with the user icon and the others with the
        // channel icon.
        const QImage plain = index == 1 ? plainUser : plainChannel;
        EXPECT_EQ(Pixels(box->itemIcon(index)) == plain, step.mark == UnreadMark::None);
        // The calling mark is drawn in the emphasis colour; a plain one keeps the text colour.
        EXPECT_EQ(box->itemData(index, Qt::ForegroundRole).isValid(),
                  step.mark == UnreadMark::Attention);
    }
    // The two marks look different.
    frame->SetChannelEntryMark(std::string("#一"), UnreadMark::Lines);
    // #一 now carries Lines and #三 carries Attention, so their icons must differ.
    EXPECT_NE(Pixels(box->itemIcon(0)), Pixels(box->itemIcon(2)));
    ASSERT_EQ(frame->ActivityList()->Buttons().size(), 2) << "the calling one first";
    // #三 is shown before #一 even though #一 was marked later, because an entry that calls sorts
    // ahead of one with only new lines.
    EXPECT_EQ(frame->ActivityList()->Buttons()[0]->text(), QStringLiteral("3:#三"));
    // #一 is the entry the title names, and marking it left the box's current index where it was.
    EXPECT_EQ(box->currentIndex(), 0) << "marking never moves the selection";

    // A closed conversation takes its mark with it.
    frame->RemoveChannelEntry(std::string("#三"));
    // #三 held the only Attention mark, so removing it takes the count out of the title.
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("#一 - Zephtal"));
}

} // namespace
