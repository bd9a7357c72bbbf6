// The main window on the offscreen platform: its stored place, the bar and menus, the toolbar's
// drop-down lists and swapping button, the channel box and the status animation.
#include "app/MainFrame.h"
#include "app/ActivityList.h"
#include "app/ChatApp.h"
#include "app/HelpWindow.h"
#include "app/SessionWindow.h"
#include "app/StatusAnimation.h"
#include "platform/Utf8.h"
#include "session/ChatDoc.h"
#include "session/SessionOperations.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"
#include "views/ChannelListWindow.h"
#include "views/ChatView.h"
#include "views/ConsoleView.h"
#include "views/FindBar.h"
#include "views/InputEdit.h"
#include "views/ReceiveView.h"
#include "views/TranscriptCtrl.h"

#include "app/RunningAppTest.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QComboBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <private/qwindow_p.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

class MainFrameTest : public RunningAppTest {
protected:
    // Exit, then the settings as the next start finds them.
    std::unique_ptr<CSettingsStore> Restart() {
        m_app->ExitInstance();
        m_app.reset();
        auto stored = std::make_unique<CSettingsStore>(m_dir.filePath("Chat.conf"));
        stored->Load();
        return stored;
    }
    QStringList Texts(QMenu* menu) {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << (action->isSeparator()
                          ? QStringLiteral("-")
                          : action->text() + (action->isEnabled() ? "" : " (off)"));
        return texts;
    }
};

TEST_F(MainFrameTest, FirstStartAndAMaximisedCloseKeepTheRestoredPlace) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const QRect available = frame->screen()->availableGeometry();
    EXPECT_EQ(QRect(frame->pos(), frame->size()),
              QRect(available.topLeft(), QSize(1000, 700).boundedTo(available.size())));
    EXPECT_EQ(frame->Bands()->sizes().value(0), 200);
    EXPECT_FALSE(frame->IsTopMost());
    EXPECT_FALSE(frame->IsDocking());
    EXPECT_FALSE(frame->IsMenuShown());
    EXPECT_FALSE(frame->MainMenu()->isVisible());
    EXPECT_TRUE(frame->Bar()->isVisible());

    frame->move(100, 120);
    frame->resize(640, 420);
    frame->Bands()->setSizes({150, 300, 24});
    QApplication::processEvents();
    frame->showMaximized();
    QApplication::processEvents();
    auto stored = Restart();
    EXPECT_EQ(settings::Get(*stored, settings::FrameLeft), 100);
    EXPECT_EQ(settings::Get(*stored, settings::FrameTop), 120);
    EXPECT_EQ(settings::Get(*stored, settings::FrameRight), 740);
    EXPECT_EQ(settings::Get(*stored, settings::FrameBottom), 540);
    EXPECT_EQ(settings::Get(*stored, settings::ChannelComboWidth), 150);

    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(QRect(frame->pos(), frame->size()), QRect(100, 120, 640, 420));
    EXPECT_EQ(frame->Bands()->sizes().value(0), 150);
}

// What is not seen inside the window waits until the window has been painted: the icon the
// desktop shows for it, and the hidden menu bar, whose making asks D-Bus for a global menu. Both
// do come then; asked for before that, the menu bar is made at once.
TEST(MainFrameStartTest, TheIconAndTheMenuBarComeOnceTheWindowIsPainted) {
    QTemporaryDir dir;
    CSettingsStore settings(dir.filePath(QStringLiteral("Chat.conf")));
    for (const bool askedEarly : {false, true}) {
        SCOPED_TRACE(askedEarly);
        CMainFrame frame(settings);
        frame.show();
        EXPECT_TRUE(frame.windowIcon().isNull());
        EXPECT_EQ(frame.findChild<QMenuBar*>(), nullptr);
        if (askedEarly) {
            ASSERT_NE(frame.MainMenu(), nullptr);
            EXPECT_FALSE(frame.MainMenu()->isVisible());
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !frame.windowIcon().isNull(); }));
        EXPECT_EQ(frame.findChildren<QMenuBar*>().size(), 1);
        EXPECT_FALSE(frame.MainMenu()->isVisible());
        EXPECT_EQ(frame.MainMenu()->actions().size(), 5) << "ファイル, 編集, 表示, 操作, ヘルプ";
    }
}

// Every run that closes the window, maximised or not, stores the same restored place that it
// started from, so the window does not creep from one run to the next. The offscreen window keeps
// its frame when maximised but loses it in full screen, as a maximised window does under many
// window managers; the restored place must not take the frame from either state.
TEST_F(MainFrameTest, StoredPlaceComesBackExactlyRunAfterRun) {
    const QRect place(QPoint(100, 120), QSize(640, 420));
    const struct {
        const char* name;
        Qt::WindowState closedIn;
    } cases[] = {
        {"normal", Qt::WindowNoState},
        {"maximised", Qt::WindowMaximized},
        {"full screen", Qt::WindowFullScreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Start());
        frame->move(place.topLeft());
        frame->resize(place.size());
        QApplication::processEvents();
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(run);
            if (run > 1) {
                ASSERT_NO_FATAL_FAILURE(Start());
            }
            EXPECT_EQ(QRect(frame->pos(), frame->size()), place);
            if (c.closedIn != Qt::WindowNoState) {
                frame->setWindowState(c.closedIn);
                QApplication::processEvents();
                ASSERT_EQ(frame->windowState(), c.closedIn);
                ASSERT_NE(frame->size(), place.size());
            }
            auto stored = Restart();
            EXPECT_EQ(settings::Get(*stored, settings::FrameLeft), place.left());
            EXPECT_EQ(settings::Get(*stored, settings::FrameTop), place.top());
            EXPECT_EQ(settings::Get(*stored, settings::FrameRight), place.left() + place.width());
            EXPECT_EQ(settings::Get(*stored, settings::FrameBottom), place.top() + place.height());
        }
    }
}

TEST_F(MainFrameTest, HidingTheBarTwiceOffersItBackOnce) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const QString showBar = QStringLiteral("ツールバーを表示(&T)");
    frame->SetToolbarVisible(false);
    frame->SetToolbarVisible(false);
    EXPECT_FALSE(frame->Bar()->isVisible());
    emit frame->WindowMenu()->aboutToShow();
    EXPECT_EQ(Texts(frame->WindowMenu()).count(showBar), 1);

    frame->OnCommand(frame_command::Toolbar); // the command always flips
    EXPECT_TRUE(frame->Bar()->isVisible());
    emit frame->WindowMenu()->aboutToShow();
    EXPECT_EQ(Texts(frame->WindowMenu()).count(showBar), 0);

    frame->OnCommand(frame_command::Menu);
    EXPECT_TRUE(frame->MainMenu()->isVisible());
    frame->UpdateCommandStates();
    EXPECT_TRUE(frame->IsCommandChecked(frame_command::Menu));
}

// Before any connection: every main-menu item's check mark and enable state come from its own
// command, the window's commands answered by the window and the session's by the session.
TEST_F(MainFrameTest, MenuItemsTakeMarkAndStateFromTheirCommand) {
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Item {
        int id;
        bool checkable;
        bool checked;
        bool enabled;
    };
    const Item items[] = {
        {frame_command::Menu, true, false, true},
        {frame_command::Toolbar, true, true, true},
        {frame_command::StatusBar, true, true, true},
        {frame_command::UserList, true, true, true},
        {frame_command::ChannelList, true, false, true},
        {frame_command::TopMost, true, false, true},
        {frame_command::Copy, false, false, false}, // nothing selected to copy
        {frame_command::Paste, false, false, true},
        {frame_command::Exit, false, false, true},
        {frame_command::Help, false, false, true},
        {command::Connect, false, false, true},
        {command::Disconnect, false, false, false},
        {command::Join, false, false, false},
        {command::Whois, false, false, false},
        {command::Options, false, false, true},
        {command::About, false, false, true},
    };
    QMap<int, QAction*> actions;
    for (QMenu* menu : frame->MainMenu()->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && !action->menu())
                actions.insert(action->data().toInt(), action);
    frame->UpdateCommandStates();
    for (const Item& item : items) {
        SCOPED_TRACE(item.id);
        QAction* action = actions.value(item.id);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->isCheckable(), item.checkable);
        EXPECT_EQ(action->isChecked(), item.checked);
        EXPECT_EQ(frame->IsCommandChecked(item.id), item.checked);
        EXPECT_EQ(action->isEnabled(), item.enabled);
    }
    EXPECT_FALSE(frame->IsCommandEnabled(frame_command::NoEntry));
}

TEST_F(MainFrameTest, DropDownListsOfProfilesChannelsAndConversations) {
    ASSERT_NO_FATAL_FAILURE(Start());
    QMenu* connect = frame->DropDownMenu(command::Connect);
    ASSERT_NE(connect, nullptr);
    QStringList texts = Texts(connect);
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.first(), QStringLiteral("(なし) (off)"));
    EXPECT_TRUE(texts.contains(QStringLiteral("サーバ情報を入力して接続(&C)")));

    CSettingsStore& store = *m_app->Settings();
    settings::ServerProfile first, second;
    first.setName = std::string("いつもの鯖");
    first.host = "irc.example.jp";
    second.setName = std::string("予備");
    second.host = "irc2.example.jp";
    settings::WriteServerProfiles(store, {first, second});
    connect = frame->DropDownMenu(command::Connect);
    texts = Texts(connect);
    ASSERT_GE(texts.size(), 3);
    EXPECT_EQ(texts.mid(0, 2), (QStringList{QStringLiteral("いつもの鯖"), QStringLiteral("予備")}));
    EXPECT_FALSE(texts.contains(QStringLiteral("(なし) (off)")));

    // Not connected: a stored channel is listed but cannot be joined; a profile can be used.
    settings::WriteStoredChannels(store, {"#stored"});
    EXPECT_EQ(Texts(frame->DropDownMenu(command::EditChannels)).value(0),
              QStringLiteral("#stored (off)"));
    EXPECT_EQ(Texts(frame->DropDownMenu(command::Connect)).value(0), QStringLiteral("いつもの鯖"));

    QMenu* leave = frame->DropDownMenu(command::Part);
    ASSERT_NE(leave, nullptr);
    EXPECT_EQ(Texts(leave).first(), QStringLiteral("(なし) (off)"));
    // The option button's list is the view menu, the help button's the help menu.
    EXPECT_TRUE(
        Texts(frame->DropDownMenu(command::Options)).contains(QStringLiteral("ユーザ一覧(&U)")));
}

TEST_F(MainFrameTest, ChannelButtonSwapsOnlyWhenEnabled) {
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(frame->ChannelButtonCommand(), command::EditChannels);
    frame->SwapChannelButton(command::EditChannels, false);
    EXPECT_EQ(frame->ChannelButtonCommand(), command::EditChannels);
    frame->SwapChannelButton(command::EditChannels, true);
    EXPECT_EQ(frame->ChannelButtonCommand(), command::Join);
    frame->SwapChannelButton(command::Join, true);
    EXPECT_EQ(frame->ChannelButtonCommand(), command::EditChannels);
}

TEST_F(MainFrameTest, TheAwayMarkShowsOnlyWhileAway) {
    ASSERT_NO_FATAL_FAILURE(Start());
    QLabel* away = frame->AwayLabel();
    ASSERT_NE(away, nullptr);
    EXPECT_EQ(away->parentWidget(), frame->statusBar());
    EXPECT_EQ(away->text(), QStringLiteral("離席中"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(away->isVisible()) << "not away at start";

    frame->ShowAwayState(true);
    EXPECT_TRUE(away->isVisible());
    // A command's description in the status bar leaves the mark where it is.
    frame->statusBar()->showMessage(QStringLiteral("説明"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(away->isVisible());

    frame->ShowAwayState(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(away->isVisible());
}

TEST_F(MainFrameTest, ChannelBoxAndPaneCommands) {
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(frame->AddChannelEntry(std::string("#一"), false, true), 0);
    EXPECT_EQ(frame->AddChannelEntry(std::string("太郎"), true, true), 1);
    EXPECT_EQ(frame->AddChannelEntry(std::string("#三"), false, true), 2);
    EXPECT_EQ(frame->ChannelBox()->currentText(), QStringLiteral("#三"));
    frame->SelectChannelEntry(std::string("#一"));
    EXPECT_EQ(frame->ChannelBox()->currentIndex(), 0);
    frame->SelectChannelEntry(std::string("#ない"));
    EXPECT_EQ(frame->ChannelBox()->currentIndex(), 0) << "no such entry: selection kept";
    EXPECT_EQ(frame->AddChannelEntry(std::string("花子"), true, false), 3);
    EXPECT_EQ(frame->ChannelBox()->currentIndex(), 0) << "an entry added behind: selection kept";
    frame->RemoveChannelEntry(std::string("花子"));
    frame->RemoveChannelEntry(std::string("太郎"));
    EXPECT_EQ(frame->ChannelBox()->count(), 2);
    frame->RemoveChannelEntry("");
    EXPECT_EQ(frame->ChannelBox()->count(), 0);

    // User list: shown in member mode -> hidden -> member mode; the channel list is a window of
    // its own that comes and goes beside the pane.
    CChatView* view = frame->ChatView();
    ASSERT_TRUE(view->IsPaneShown());
    frame->OnCommand(frame_command::UserList);
    EXPECT_FALSE(view->IsPaneShown());
    frame->OnCommand(frame_command::ChannelList);
    EXPECT_TRUE(view->ChannelListWindow()->isVisible());
    EXPECT_TRUE(frame->IsCommandChecked(frame_command::ChannelList));
    EXPECT_FALSE(view->IsPaneShown());
    frame->OnCommand(frame_command::UserList);
    EXPECT_EQ(view->PaneListMode(), 1);
    EXPECT_TRUE(frame->IsCommandChecked(frame_command::UserList));
    EXPECT_TRUE(frame->IsCommandChecked(frame_command::ChannelList));
    frame->OnCommand(frame_command::ChannelList);
    EXPECT_FALSE(view->ChannelListWindow()->isVisible());
    EXPECT_FALSE(frame->IsCommandChecked(frame_command::ChannelList));
    EXPECT_TRUE(view->IsPaneShown());
}

TEST_F(MainFrameTest, DockingMovesTheWindowOnlyWhenSwitchedOn) {
    ASSERT_NO_FATAL_FAILURE(Start());
    frame->resize(600, 400); // narrower than the screen, so only the left edge is near
    frame->move(200, 150);
    QApplication::processEvents();
    frame->move(5, 150); // moving left, 5 pixels from the screen's edge
    QApplication::processEvents();
    EXPECT_EQ(frame->pos(), QPoint(5, 150)) << "docking is off: the place is left alone";

    settings::Set(*m_app->Settings(), settings::Docking, 1);
    frame->ApplyWindowSettings();
    ASSERT_TRUE(frame->IsDocking());
    frame->move(200, 150);
    QApplication::processEvents();
    frame->move(5, 150);
    QApplication::processEvents();
    EXPECT_EQ(frame->pos(), QPoint(0, 150));
}

TEST_F(MainFrameTest, ChevronOffersTheButtonsTheBandCuts) {
    ASSERT_NO_FATAL_FAILURE(Start());
    frame->resize(900, 400);
    frame->Bands()->setSizes({200, 600, 24});
    QApplication::processEvents();
    EXPECT_EQ(frame->ShowChevronPopup(), nullptr) << "the whole toolbar fits";

    // Only room for the first few buttons: the rest, separators left out, in rows of four.
    frame->Bands()->setSizes({600, 90, 24});
    QApplication::processEvents();
    QWidget* popup = frame->ShowChevronPopup();
    ASSERT_NE(popup, nullptr);
    QList<int> offered;
    for (QToolButton* tool : popup->findChildren<QToolButton*>())
        offered << tool->defaultAction()->data().toInt();
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_FALSE(offered.contains(command::Connect)) << "the first button is in view";
    EXPECT_TRUE(offered.contains(frame_command::Help));
    EXPECT_TRUE(offered.contains(command::Options));
    const auto* grid = qobject_cast<QGridLayout*>(popup->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_LE(grid->columnCount(), 4);
    EXPECT_EQ(grid->rowCount(), (offered.size() + 3) / 4);
    popup->hide();
}

// Narrowing the window itself cuts the toolbar: the chevron shows at the band's right end, its
// pop-up offers exactly the buttons cut, and a button there runs its command.
TEST_F(MainFrameTest, ANarrowWindowReachesTheCutButtonsThroughTheChevron) {
    ASSERT_NO_FATAL_FAILURE(Start());
    frame->resize(1000, 400);
    QApplication::processEvents();
    ASSERT_FALSE(frame->Chevron()->isVisible()) << "the whole toolbar fits";

    frame->resize(420, 400);
    QApplication::processEvents();
    QToolButton* chevron = frame->Chevron();
    ASSERT_TRUE(chevron->isVisible());
    const QWidget* band = chevron->parentWidget();
    EXPECT_EQ(chevron->geometry().right(), band->width() - 1);
    EXPECT_GE(chevron->width(), 12);
    EXPECT_TRUE(frame->ToolBar()->geometry().right() >= band->width())
        << "the chevron shows only when buttons are cut";
    // The chevron draws something the user can see: its picture is not all one colour.
    const QImage picture = chevron->grab().toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 1);

    QTest::mouseClick(chevron, Qt::LeftButton);
    QWidget* popup = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowFlags() & Qt::Popup) == Qt::Popup)
            popup = w;
    ASSERT_NE(popup, nullptr) << "a click on the chevron opens its pop-up";
    QList<int> offered;
    QToolButton* userList = nullptr;
    for (QToolButton* tool : popup->findChildren<QToolButton*>()) {
        offered << tool->defaultAction()->data().toInt();
        if (tool->defaultAction()->data().toInt() == frame_command::UserList)
            userList = tool;
    }
    // Exactly the buttons whose right edge is under the chevron or past the band.
    QList<int> cut;
    for (int i = 0; QAction* action = frame->ToolbarAction(i); ++i) {
        const QWidget* tool = frame->ToolBar()->widgetForAction(action);
        if (!action->isSeparator() && tool->geometry().right() >= chevron->x())
            cut << action->data().toInt();
    }
    EXPECT_EQ(offered, cut);
    ASSERT_NE(userList, nullptr);

    const bool paneShown = frame->ChatView()->IsPaneShown();
    QTest::mouseClick(userList, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_NE(frame->ChatView()->IsPaneShown(), paneShown) << "the member list was toggled";
    EXPECT_FALSE(popup->isVisible()) << "the pop-up closes once a button is used";

    frame->resize(1000, 400);
    QApplication::processEvents();
    EXPECT_FALSE(chevron->isVisible());
}

TEST(StatusAnimationTest, PhasesLoopOrStand) {
    CStatusAnimation animation;
    animation.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&animation));
    EXPECT_EQ(animation.Frame(), 0) << "it starts as it stands when not connected";
    animation.Play(1);
    EXPECT_TRUE(animation.IsPlaying());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return animation.Frame() == 33; }, 5000));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return animation.Frame() == 19; }, 1000))
        << "the loop goes back to the phase's first frame";
    animation.ShowFrame(2);
    EXPECT_FALSE(animation.IsPlaying());
    EXPECT_EQ(animation.Frame(), 34);
    animation.Play(7);
    EXPECT_FALSE(animation.IsPlaying());
    EXPECT_EQ(animation.Frame(), 34);
    animation.Play(3);
    animation.ShowFrame(9); // stops all the same
    EXPECT_FALSE(animation.IsPlaying());
}

// The frames are drawn once each into pictures, and a painting copies the picture: nothing under
// the widget shows through, and a new palette draws them again in its colours.
TEST(StatusAnimationTest, PaintsItsKeptPictures) {
    CStatusAnimation animation;
    animation.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&animation));
    const auto painted = [&] {
        return animation.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const auto picture = [&](int frame) {
        return animation.FramePicture(frame).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    QList<QImage> seen;
    for (int round = 0; round < 3; ++round) {
        for (int phase = 0; phase < 4; ++phase) {
            SCOPED_TRACE(phase);
            animation.ShowFrame(phase);
            animation.repaint();
            const QImage image = painted();
            EXPECT_EQ(animation.PicturesDrawn(), round == 0 ? phase + 1 : 4)
                << "each frame is drawn once, the first time it is shown";
            EXPECT_EQ(image, picture(CStatusAnimation::FirstFrame(phase)));
            EXPECT_EQ(image.pixel(0, 0), animation.palette().window().color().rgb())
                << "the widget paints its own background";
            if (round == 0) {
                EXPECT_FALSE(seen.contains(image)) << "each phase looks its own";
                seen << image;
            }
        }
    }
    const QPixmap& kept = animation.FramePicture(CStatusAnimation::FirstFrame(3));
    EXPECT_EQ(kept.devicePixelRatio(), animation.devicePixelRatioF());
    EXPECT_EQ(kept.deviceIndependentSize().toSize(), animation.size());

    QPalette dark = animation.palette();
    dark.setColor(QPalette::Window, QColor(30, 32, 36));
    animation.setPalette(dark);
    animation.repaint();
    const QImage image = painted();
    EXPECT_EQ(animation.PicturesDrawn(), 5) << "the frame on show is drawn again, and only it";
    EXPECT_EQ(image, picture(CStatusAnimation::FirstFrame(3)));
    EXPECT_EQ(image.pixel(0, 0), QColor(30, 32, 36).rgb());
}

// Counts the paintings each widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(const QList<QWidget*>& widgets) {
        for (QWidget* widget : widgets)
            widget->installEventFilter(this);
    }
    QHash<QObject*, int> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++painted[watched];
        return false;
    }
};

// What a platform does when the window system says the window is covered up, unmapped or on
// another desktop, or can be seen again: the window's exposed state, then its expose event. (The
// offscreen platform takes every visible window as exposed.)
void SetExposed(QWindow* window, bool exposed) {
    QWindowPrivate::get(window)->exposed = exposed;
    QExposeEvent event(exposed ? QRegion(QRect(QPoint(), window->size())) : QRegion());
    QCoreApplication::sendEvent(window, &event);
}

// A connected, idle window wakes only for the animation, and only while it can be seen: the
// commands' states follow a change when the program next waits, not by a timer of their own.
TEST_F(MainFrameTest, OnlyTheShownAnimationWakesTheIdleWindow) {
    ASSERT_NO_FATAL_FAILURE(Start());
    CStatusAnimation* animation = frame->Animation();
    const auto activeTimers = [this] {
        int n = 0;
        for (const QTimer* timer : frame->findChildren<QTimer*>())
            n += timer->isActive() ? 1 : 0;
        return n;
    };
    testsupport::RunFor(50);
    EXPECT_EQ(activeTimers(), 0) << "nothing runs in a window at rest";

    frame->PlayStatusAnimation(2);
    EXPECT_TRUE(animation->IsMoving());
    EXPECT_EQ(activeTimers(), 1);
    const struct {
        const char* name;
        std::function<void()> act;
        bool moving;
    } steps[] = {
        {"minimised", [this] { frame->showMinimized(); }, false},
        {"restored", [this] { frame->showNormal(); }, true},
        {"hidden", [this] { frame->hide(); }, false},
        {"shown again", [this] { frame->show(); }, true},
        {"not exposed", [this] { SetExposed(frame->windowHandle(), false); }, false},
        {"exposed again", [this] { SetExposed(frame->windowHandle(), true); }, true},
        {"not exposed while minimised",
         [this] {
             frame->showMinimized();
             SetExposed(frame->windowHandle(), false);
         },
         false},
        {"exposed while minimised", [this] { SetExposed(frame->windowHandle(), true); }, false},
        {"restored", [this] { frame->showNormal(); }, true},
        {"stood still", [this] { frame->ShowStatusFrame(3); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        testsupport::RunFor(20);
        EXPECT_EQ(animation->IsMoving(), step.moving);
        EXPECT_EQ(activeTimers(), step.moving ? 1 : 0);
        const int frameNumber = animation->Frame();
        if (step.moving) {
            EXPECT_TRUE(testsupport::WaitUntil([&] { return animation->Frame() != frameNumber; },
                                               20 * CStatusAnimation::kFrameMs))
                << "the frames move on";
        } else {
            testsupport::RunFor(3 * CStatusAnimation::kFrameMs);
            EXPECT_EQ(animation->Frame(), frameNumber);
        }
    }
    EXPECT_FALSE(animation->IsPlaying());

    // A state changed behind the commands' backs shows once the program waits again (within the
    // time the states are held for, as they were just updated).
    QAction* statusBar = nullptr;
    for (QMenu* menu : frame->MainMenu()->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (action->data().toInt() == frame_command::StatusBar)
                statusBar = action;
    ASSERT_NE(statusBar, nullptr);
    frame->UpdateCommandStates();
    ASSERT_TRUE(statusBar->isChecked());
    frame->statusBar()->hide();
    QEventLoop wait;
    QTimer::singleShot(int(CMainFrame::kStatesUpdateMs) + 30, &wait, &QEventLoop::quit);
    wait.exec();
    EXPECT_FALSE(statusBar->isChecked());
}

// A frame repaints the animation and nothing else of the window: not the bar it sits in, nor its
// neighbours, nor the status bar. Uncovered, it is copied into the window's backing store without
// a painting at all, and the store shows each frame's picture as a painting would have left it;
// partly covered by another widget, it is painted, and that widget is not. A wake for a frame
// alone, of this window or another, leaves the commands' states as they were; any other brings them
// up to date.
TEST_F(MainFrameTest, AFrameRepaintsOnlyTheAnimation) {
    ASSERT_NO_FATAL_FAILURE(Start());
    CStatusAnimation* animation = frame->Animation();
    CSessionWindow* second = m_app->OpenWindow();
    ASSERT_NE(second, nullptr);
    CMainFrame* other = second->Frame();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(other));
    // A blinking caret would paint too.
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    frame->PlayStatusAnimation(2);
    other->PlayStatusAnimation(1);
    auto* frameTimer = animation->findChild<QTimer*>();
    ASSERT_NE(frameTimer, nullptr);
    // What the window's backing store holds at the animation's place.
    const auto shown = [&] {
        const auto* store = static_cast<const QImage*>(animation->backingStore()->paintDevice());
        return store->copy(QRect(animation->mapTo(frame, QPoint()), animation->size()))
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto picture = [&](int frameNumber) {
        return animation->FramePicture(frameNumber).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // The event loop as the program runs it (commands are updated when it is about to wait),
    // left on a frame so that nothing else has woken it. The frame on show is checked once the
    // timer's step has been taken.
    int mismatched = 0;
    QSet<int> framesShown;
    const auto runFrames = [&](int frames) {
        QEventLoop loop;
        int seen = 0;
        QObject::connect(frameTimer, &QTimer::timeout, &loop, [&] {
            if (shown() != picture(animation->Frame()))
                ++mismatched;
            framesShown << animation->Frame();
            if (++seen == frames)
                loop.quit();
        });
        // Not a single shot: the helper object it leaves would be deleted later, a wake of its own.
        QTimer giveUp;
        QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
        giveUp.start(5000);
        loop.exec();
        return seen;
    };
    ASSERT_EQ(runFrames(3), 3);
    // What the windows put off until after their first painting is done by now, however slow
    // the build: the commands stood still for a few frames.
    for (int settled = 0, tries = 0; settled < 3 && tries < 50; ++tries) {
        const int before = frame->CommandStateUpdates() + other->CommandStateUpdates();
        ASSERT_EQ(runFrames(1), 1);
        settled =
            frame->CommandStateUpdates() + other->CommandStateUpdates() == before ? settled + 1 : 0;
    }

    QList<QWidget*> widgets = frame->findChildren<QWidget*>();
    widgets << frame;
    PaintCounter counter(widgets);
    const auto othersPainted = [&] {
        QStringList others;
        for (auto it = counter.painted.begin(); it != counter.painted.end(); ++it)
            if (it.key() != animation)
                others << QString::fromLatin1(it.key()->metaObject()->className());
        return others.join(", ").toStdString();
    };
    const int updates = frame->CommandStateUpdates();
    const int otherUpdates = other->CommandStateUpdates();
    mismatched = 0;
    framesShown.clear();
    ASSERT_EQ(runFrames(6), 6);
    EXPECT_EQ(counter.painted.value(animation), 0) << "copied, not painted";
    EXPECT_EQ(othersPainted(), "");
    EXPECT_EQ(mismatched, 0);
    EXPECT_GE(framesShown.size(), 5);
    // Frames alone bring no update; a slow build's other work now and then may (an update a
    // frame would be six).
    EXPECT_LE(frame->CommandStateUpdates() - updates, 2);
    EXPECT_LE(other->CommandStateUpdates() - otherUpdates, 2);

    // A widget of the window laid over its corner.
    QWidget cover(frame);
    cover.setAttribute(Qt::WA_OpaquePaintEvent);
    cover.setAutoFillBackground(true);
    cover.setGeometry(QRect(animation->mapTo(frame, QPoint()), QSize(8, 8)));
    cover.show();
    cover.raise();
    ASSERT_EQ(runFrames(2), 2);
    counter.painted.clear();
    ASSERT_EQ(runFrames(6), 6);
    EXPECT_GE(counter.painted.value(animation), 5) << "painted, clipped by the window";
    EXPECT_EQ(othersPainted(), "");
    cover.hide();
    QApplication::processEvents();

    QTimer::singleShot(0, frame, [] {});
    ASSERT_EQ(runFrames(2), 2);
    EXPECT_GT(frame->CommandStateUpdates(), updates);
    EXPECT_GT(other->CommandStateUpdates(), otherUpdates);
}

} // namespace

namespace {

// The window's own accelerators (Ctrl+C, Ctrl+V) and the find bar's share the window.
TEST_F(MainFrameTest, CtrlFInTheWindowOpensTheFindBarWhoseFieldKeepsItsOwnKeys) {
    ASSERT_NO_FATAL_FAILURE(Start());
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    CChatView* view = m_app->View();
    view->OpenTargetView(std::string("#f"), false);
    view->AddTargetLine(std::string("#f"), std::string("太郎> 見つけてほしい行\n"), false,
                        "10:00 ");
    CReceiveView* page = view->ReceiveView();
    page->Input()->setFocus();
    ASSERT_TRUE(page->Input()->hasFocus());

    QTest::keyClick(page->Input(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(page->FindBar()->isVisible());
    QLineEdit* field = page->FindBar()->Field();
    ASSERT_TRUE(field->hasFocus());

    QApplication::clipboard()->setText(QStringLiteral("見つけて"));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("見つけて")) << "pasted into the field";
    EXPECT_TRUE(page->Input()->text().isEmpty()) << "not into the input line";
    page->FindBar()->Search(zephtal::FindFrom::Here);
    EXPECT_EQ(page->Current()->SelectedText(), QStringLiteral("見つけて"));

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(page->FindBar()->isVisible());
    EXPECT_TRUE(page->Input()->hasFocus());
}

TEST_F(MainFrameTest, CtrlCCopiesTheSelectionWhereTheUserMadeIt) {
    ASSERT_NO_FATAL_FAILURE(Start());
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    CChatView* view = m_app->View();
    view->OpenTargetView(std::string("#c"), false);
    view->AddTargetLine(std::string("#c"), std::string("太郎> ページの行\n"), false, "10:00 ");
    view->AddConsoleLine(std::string("コンソールの行"), false, "10:01 ");
    CTranscriptCtrl* console = view->ConsoleView()->Transcript();
    CTranscriptCtrl* page = view->ReceiveView()->Current();
    ASSERT_NE(page, nullptr);

    struct Case {
        const char* name;
        bool consoleSelected;
        bool pageSelected;
        bool consoleFocused;
        QString copied;
    };
    const Case cases[] = {
        {"the console with the focus", true, true, true, QStringLiteral("コンソール")},
        {"the page with the focus", true, true, false, QStringLiteral("ページ")},
        {"the console's only selection", true, false, false, QStringLiteral("コンソール")},
        {"the page's only selection", false, true, true, QStringLiteral("ページ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto select = [](CTranscriptCtrl* t, bool on, const QString& word) {
            const int at = int(t->Text().indexOf(word));
            t->SetSelectionOffsets(on ? at : 0, on ? at + int(word.size()) : 0);
        };
        select(console, c.consoleSelected, QStringLiteral("コンソール"));
        select(page, c.pageSelected, QStringLiteral("ページ"));
        CTranscriptCtrl* focus = c.consoleFocused ? console : page;
        focus->setFocus();
        ASSERT_TRUE(focus->hasFocus());
        QApplication::clipboard()->setText(QStringLiteral("前の内容"));
        EXPECT_TRUE(frame->IsCommandEnabled(frame_command::Copy));
        QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), c.copied);
    }
}

// The status bar names the link as the session last described it, and the title the
// conversation shown and the network (or, without its name, the server).
TEST_F(MainFrameTest, StatusBarAndTitleFollowTheLink) {
    ASSERT_NO_FATAL_FAILURE(Start());
    frame->AddChannelEntry(std::string("#雑談"), false, true);
    const struct {
        const char* name;
        ConnectionStatus status;
        const char* nick; // nullptr: hidden
        const char* server;
        bool tls;
        const char* lag; // nullptr: hidden
        const char* title;
    } cases[] = {
        {"idle", {}, nullptr, "未接続", false, nullptr, "#雑談 - Zephtal"},
        {"connecting over TLS",
         {false, "me", "irc.example.net", "", true, -1},
         "me",
         "irc.example.netに接続中",
         true,
         nullptr,
         "#雑談 - irc.example.net - Zephtal"},
        {"registered, the network named, a lag",
         {true, "me", "irc.example.net", "日本ネット", true, 1234},
         "me",
         "日本ネット",
         true,
         "ラグ 1.23秒",
         "#雑談 - 日本ネット - Zephtal"},
        {"without TLS, no lag at all",
         {true, "me2", "127.0.0.1", "", false, 0},
         "me2",
         "127.0.0.1",
         false,
         "ラグ 0.00秒",
         "#雑談 - 127.0.0.1 - Zephtal"},
        {"gone again", {}, nullptr, "未接続", false, nullptr, "#雑談 - Zephtal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame->ShowConnectionStatus(c.status);
        EXPECT_EQ(!frame->NickLabel()->isHidden(), c.nick != nullptr);
        if (c.nick) {
            EXPECT_EQ(frame->NickLabel()->text(), QString::fromUtf8(c.nick));
        }
        EXPECT_EQ(frame->ServerLabel()->text(), QString::fromUtf8(c.server));
        EXPECT_EQ(!frame->TlsLabel()->isHidden(), c.tls);
        EXPECT_EQ(!frame->LagLabel()->isHidden(), c.lag != nullptr);
        if (c.lag) {
            EXPECT_EQ(frame->LagLabel()->text(), QString::fromUtf8(c.lag));
        }
        EXPECT_EQ(frame->windowTitle(), QString::fromUtf8(c.title));
    }
    // The attention count stays in front; the title follows the conversation shown.
    frame->ShowConnectionStatus({true, "me", "irc.example.net", "", false, 5});
    frame->AddChannelEntry(std::string("花子"), true, false);
    frame->SetChannelEntryMark(std::string("花子"), UnreadMark::Attention);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("(1) #雑談 - irc.example.net - Zephtal"));
    frame->SelectChannelEntry(std::string("花子"));
    frame->SetChannelEntryMark(std::string("花子"), UnreadMark::None);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("花子 - irc.example.net - Zephtal"));
}

// However many conversations wait, the list shows a few, attention first, and counts the rest;
// a long name is cut short and given whole in the tip.
TEST_F(MainFrameTest, TheActivityListIsBoundedAndPutsAttentionFirst) {
    ASSERT_NO_FATAL_FAILURE(Start());
    CActivityList* list = frame->ActivityList();
    EXPECT_TRUE(list->isHidden()) << "nothing waits";
    const int total = CActivityList::kMaxShown + 4;
    for (int i = 1; i <= total; ++i)
        frame->AddChannelEntry("#c" + std::to_string(i), false, i == 1);
    const QString longName = QStringLiteral("#とても長い名前のチャンネルです");
    frame->AddChannelEntry(longName.toStdString(), false, false);
    for (int i = 2; i <= total; ++i)
        frame->SetChannelEntryMark("#c" + std::to_string(i), UnreadMark::Lines);
    frame->SetChannelEntryMark(longName.toStdString(), UnreadMark::Attention);

    ASSERT_FALSE(list->isHidden());
    const QList<QToolButton*> buttons = list->Buttons();
    ASSERT_EQ(buttons.size(), CActivityList::kMaxShown);
    const QString cut = longName.left(CActivityList::kMaxNameChars - 1) + QStringLiteral("…");
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("%1:%2").arg(total + 1).arg(cut));
    EXPECT_EQ(buttons[0]->toolTip(), longName);
    EXPECT_TRUE(buttons[0]->font().bold());
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("2:#c2"));
    EXPECT_FALSE(buttons[1]->font().bold());
    EXPECT_NE(buttons[0]->palette().color(QPalette::ButtonText),
              buttons[1]->palette().color(QPalette::ButtonText));
    // The channel box draws the calling mark in the same colour.
    EXPECT_EQ(buttons[0]->palette().color(QPalette::ButtonText),
              frame->ChannelBox()->itemData(total, Qt::ForegroundRole).value<QColor>());
    // Eleven with new lines and one calling: the rest past the bound are counted.
    EXPECT_FALSE(list->MoreLabel()->isHidden());
    EXPECT_EQ(list->MoreLabel()->text(),
              QStringLiteral("+%1").arg(total - CActivityList::kMaxShown));

    for (int i = 2; i <= total; ++i)
        frame->SetChannelEntryMark("#c" + std::to_string(i), UnreadMark::None);
    EXPECT_EQ(list->Buttons().size(), 1);
    EXPECT_TRUE(list->MoreLabel()->isHidden());
    frame->RemoveChannelEntry(longName.toStdString());
    EXPECT_TRUE(list->isHidden()) << "a closed conversation takes its mark along";
}

// PgUp and PgDn typed in the input line page the conversation shown; the line keeps its text.
TEST_F(MainFrameTest, PageKeysInTheInputLineScrollThePage) {
    ASSERT_NO_FATAL_FAILURE(Start());
    CChatView* view = m_app->View();
    view->OpenTargetView(std::string("#p"), false);
    for (int i = 0; i < 300; ++i)
        view->AddTargetLine(std::string("#p"), "行 " + std::to_string(i) + "\n", false, "10:00 ");
    QApplication::processEvents();
    CReceiveView* page = view->ReceiveView();
    QScrollBar* bar = page->Current()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_GT(bar->maximum(), 2 * bar->pageStep());
    const int end = bar->value();
    page->Input()->setText(QStringLiteral("書きかけ"));

    QTest::keyClick(page->Input(), Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), end - bar->pageStep());
    QTest::keyClick(page->Input(), Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), end - 2 * bar->pageStep());
    QTest::keyClick(page->Input(), Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), end - bar->pageStep());
    EXPECT_EQ(page->Input()->text(), QStringLiteral("書きかけ"));
    EXPECT_TRUE(page->Input()->hasFocus());
}

// F10 or Alt alone shows the hidden menu bar with its first menu open for the keyboard; closing
// the menu hides the bar again.
TEST_F(MainFrameTest, F10OrAloneAltOpensTheHiddenMenuBarUntilTheMenuCloses) {
    ASSERT_NO_FATAL_FAILURE(Start());
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    CInputEdit* input = m_app->View()->ReceiveView()->Input();
    const struct {
        const char* name;
        std::function<void()> press;
    } ways[] = {
        {"F10", [&] { QTest::keyClick(input, Qt::Key_F10); }},
        {"Alt", [&] { QTest::keyClick(input, Qt::Key_Alt, Qt::AltModifier); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        input->setFocus();
        way.press();
        EXPECT_TRUE(frame->MainMenu()->isVisible());
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(frame->MainMenu()->activeAction()->menu(), open);
        QTest::keyClick(open, Qt::Key_Escape);
        QTest::qWait(10);
        EXPECT_FALSE(frame->MainMenu()->isVisible());
        EXPECT_FALSE(frame->IsMenuShown());
    }
    // Alt held for a key is no lone Alt.
    input->setFocus();
    QTest::keyPress(input, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyClick(input, Qt::Key_5, Qt::AltModifier);
    QTest::keyRelease(input, Qt::Key_Alt);
    EXPECT_FALSE(frame->MainMenu()->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// F1 opens the help with the session's typed commands and the window's keys, the same rows the
// shortcuts were made from.
TEST_F(MainFrameTest, F1OpensTheHelpWithTheCommandsAndTheKeys) {
    ASSERT_NO_FATAL_FAILURE(Start());
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    QTest::keyClick(m_app->View()->ReceiveView()->Input(), Qt::Key_F1);
    CHelpWindow* help = frame->HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());

    const std::vector<CommandHelp> commands = m_app->Doc()->CommandHelpList();
    ASSERT_FALSE(commands.empty());
    ASSERT_EQ(help->Commands()->rowCount(), int(commands.size()));
    for (int i = 0; i < int(commands.size()); ++i) {
        EXPECT_EQ(help->Commands()->item(i, 0)->text(), QString::fromUtf8(commands[i].usage));
        EXPECT_EQ(help->Commands()->item(i, 1)->text(), QString::fromUtf8(commands[i].line));
    }
    QStringList keys;
    for (int i = 0; i < help->Keys()->rowCount(); ++i)
        keys << help->Keys()->item(i, 0)->text();
    for (const char* key : {"Ctrl+PgUp", "Ctrl+PgDn", "Alt+1 … Alt+9", "Alt+A", "F10 / Alt", "F1"})
        EXPECT_TRUE(keys.contains(QString::fromUtf8(key))) << key;

    // The jump to waiting lines is in the window menu too, with its key.
    emit frame->WindowMenu()->aboutToShow();
    EXPECT_TRUE(Texts(frame->WindowMenu())
                    .contains(QStringLiteral("未読のある会話へ移動(&W)\tAlt+A (off)")))
        << Texts(frame->WindowMenu()).join('|').toStdString();
}

} // namespace
