// The user pane as the chat view drives it: members and channels in UTF-8, real list widgets,
// context menus and buttons on the offscreen platform.
#include "views/UserView.h"
#include "platform/Utf8.h"
#include "session/SessionOperations.h"
#include "support/EventLoop.h"
#include "views/CaptionStrip.h"
#include "views/FlatButton.h"
#include "views/Icons.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTreeView>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

class UserViewTest : public ::testing::Test {
protected:
    // Showing the view at 320x400 makes isHidden, geometry and visualRect report a laid-out
    // widget; tests that need to see state at the moment a command arrives replace this handler
    // with their own.
    UserViewTest() {
        view.SetCommandHandler([this](int id) { commands.push_back(id); });
        view.resize(320, 400);
        view.show();
    }

    // Each nick is added as a non-operator in the order given; the AddMember result is ignored
    // here, so a nick already listed in any case is simply not added again.
    void AddMembers(std::initializer_list<const char*> nicks) {
        for (const char* nick : nicks)
            view.AddMember(std::string(nick), false);
    }
    // The members as shown, in UTF-8 for readable failures.
    std::vector<std::string> Members() const {
        std::vector<std::string> shown;
        // Read through MemberCount and MemberText, the view's own accessors, not through the list
        // widget's model.
        for (int i = 0; i < view.MemberCount(); ++i)
            shown.push_back(std::string(view.MemberText(i)));
        return shown;
    }

    // Lets the event loop put queued channels in, as it does between socket reads.
    void WaitForChannels(int count) {
        // Counts rows of the widget model, not ChannelCount, because ChannelCount already includes
        // channels still waiting to be put in; the streamed text reports the row count when
        // WaitUntil returns false.
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            return view.ChannelList()->model()->rowCount() == count;
        })) << "the channel list has "
            << view.ChannelList()->model()->rowCount() << " rows";
    }
    QString ChannelCell(int row, int column, int role = Qt::DisplayRole) const {
        // The display text of one cell by default; other roles, such as alignment, go through the
        // model directly.
        return view.ChannelList()->model()->index(row, column).data(role).toString();
    }
    QString TopChannel() const {
        // The row under pixel (1,1) of the viewport is the first visible row, so it changes when
        // the list scrolls and stays put when the scroll position is kept.
        return view.ChannelList()->indexAt(QPoint(1, 1)).data().toString();
    }

    qint64 MemberIcon(int row) const {
        // Icons are compared by QIcon::cacheKey, which copies of one QIcon share, so a match means
        // the view set the icon that zephtal::icons hands out.
        const QVariant icon = view.MemberList()->model()->index(row, 0).data(Qt::DecorationRole);
        return icon.value<QIcon>().cacheKey();
    }

    CUserView view;
    // Command ids in the order the handler received them.
    std::vector<int> commands;
};

// Right click on a list at a point of its viewport.
void ContextMenuAt(QTreeView* list, const QPoint& at) {
    // The event carries the viewport point and its global position, as a real right click does;
    // sendEvent delivers it synchronously to the viewport, so ActiveMenu can be checked on the
    // next line.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
}

// Every command of a menu as "submenu/text=id", in order.
std::vector<std::string> Entries(const QMenu* menu, const QString& path = {}) {
    std::vector<std::string> entries;
    for (QAction* action : menu->actions()) {
        // A submenu gives no entry of its own: its commands are flattened behind its title, e.g.
        // "CTCP(&C)/" before each CTCP command, recursing for deeper menus.
        if (QMenu* sub = action->menu()) {
            const auto inner = Entries(sub, path + sub->title() + "/");
            entries.insert(entries.end(), inner.begin(), inner.end());
        } else {
            // The command id is read from the action's data; data that is not a number reads as 0.
            entries.push_back(
                (path + action->text() + "=" + QString::number(action->data().toInt()))
                    .toStdString());
        }
    }
    return entries;
}

QAction* FindCommand(const QMenu* menu, int id) {
    // Depth-first through submenus; returns the first action whose data equals id, or nullptr when
    // no action carries it.
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            if (QAction* inner = FindCommand(action->menu(), id))
                return inner;
        } else if (action->data().toInt() == id) {
            return action;
        }
    }
    return nullptr;
}

TEST_F(UserViewTest, StartsWithEmptyListsShowingTheMembers) {
    EXPECT_EQ(view.ListMode(), CUserView::kMemberMode);
    EXPECT_EQ(view.MemberCount(), 0);
    EXPECT_EQ(view.ChannelCount(), 0);
    EXPECT_EQ(view.Caption()->Text(), QStringLiteral("メンバーリスト"));
    EXPECT_FALSE(view.MemberList()->isHidden());
    EXPECT_TRUE(view.ChannelList()->isHidden());
    EXPECT_TRUE(view.RefreshButton()->isHidden());
    EXPECT_EQ(view.SelectedMember(), "");
    EXPECT_EQ(view.SelectedChannel(), "");
}

TEST_F(UserViewTest, ListModesSwitchTheListsTheCaptionAndTheRefreshButton) {
    struct Case {
        int mode;
        bool members, channels;
        const char* caption;
    };
    // A mode other than the two is only stored: the pane keeps the look it had.
    for (const Case& c :
         {Case{2, false, true, "チャンネルリスト"}, Case{7, false, true, "チャンネルリスト"},
          Case{1, true, false, "メンバーリスト"}, Case{0, true, false, "メンバーリスト"}}) {
        // 2 and 1 are the channel and member modes; 7 and 0 are neither, so the cases run in this
        // order: 7 keeps the channel look left by 2, 0 keeps the member look left by 1.
        view.SetListMode(c.mode);
        // The stored mode is returned as given, even for 7 and 0.
        EXPECT_EQ(view.ListMode(), c.mode);
        EXPECT_EQ(!view.MemberList()->isHidden(), c.members) << "mode " << c.mode;
        EXPECT_EQ(!view.ChannelList()->isHidden(), c.channels) << "mode " << c.mode;
        // Hidden with its list, so that a start-up does not measure its captions.
        EXPECT_EQ(!view.ChannelList()->header()->isHidden(), c.channels) << "mode " << c.mode;
        EXPECT_EQ(!view.RefreshButton()->isHidden(), c.channels) << "mode " << c.mode;
        EXPECT_FALSE(view.CloseButton()->isHidden());
        EXPECT_EQ(view.Caption()->Text(), QString::fromUtf8(c.caption));
    }
}

TEST_F(UserViewTest, LaysOutTheStripButtonsAndListsForItsSize) {
    for (const QSize size : {QSize(250, 300), QSize(180, 640)}) {
        // Member mode first, so the member list is visible and its viewport has its laid-out width
        // when the column is measured.
        view.SetListMode(CUserView::kMemberMode);
        view.resize(size);
        // Pending resize and layout events are handled before any size is read.
        QApplication::processEvents();
        const QTreeView* members = view.MemberList();
        EXPECT_EQ(members->columnWidth(0), members->viewport()->width())
            << "the one member column spans the list";

        view.SetListMode(CUserView::kChannelMode);
        const int w = size.width();
        // The strip is 19 px high; the 16x15 buttons sit at y=2, close 2 px from the right edge
        // and refresh 18 px further left; at width 250 that is x=232 and x=214, and both lists
        // take 0,19 at 250x281, the rest of the height.
        EXPECT_EQ(view.Caption()->geometry(), QRect(0, 0, w, 19));
        EXPECT_EQ(view.CloseButton()->geometry(), QRect(w - 18, 2, 16, 15));
        EXPECT_EQ(view.RefreshButton()->geometry(), QRect(w - 36, 2, 16, 15));
        EXPECT_EQ(view.MemberList()->geometry(), QRect(0, 19, w, size.height() - 19));
        EXPECT_EQ(view.ChannelList()->geometry(), QRect(0, 19, w, size.height() - 19));
    }
}

TEST_F(UserViewTest, MembersStandInAscendingOrderWithCaseIgnored) {
    for (const char* nick : {"carol", "太郎", "Bob", "_x", "alice", "あき", "Dave"})
        EXPECT_TRUE(view.AddMember(std::string(nick), false)) << nick;
    // Upper-cased UTF-8 bytes: "_" comes after the letters, kana before kanji.
    EXPECT_THAT(Members(),
                testing::ElementsAre("alice", "Bob", "carol", "Dave", "_x", "あき", "太郎"));
    // The widget model holds the same rows in the same order as MemberText, as checked at row 5.
    EXPECT_EQ(view.MemberList()->model()->rowCount(), 7);
    EXPECT_EQ(view.MemberList()->model()->index(5, 0).data().toString(), QStringLiteral("あき"));
}

TEST_F(UserViewTest, AMemberListedInAnyCaseIsNotAddedAgain) {
    struct Case {
        const char* listed;
        const char* added;
        bool same;
    };
    // Full-width letters equal byte for byte in the third case, where only the ASCII tail differs
    // in case; brackets and kanji match byte for byte in the fourth.
    for (const Case& c : {
             Case{"Taro", "TARO", true},
             Case{"Taro", "taro", true},
             Case{"ｔａｒｏkun", "ｔａｒｏKUN", true},
             Case{"[away]花子", "[AWAY]花子", true},
             // No byte of a kana is an ASCII letter to fold: ヂ and ア stay apart.
             Case{"ヂ", "ア", false},
             // Only ASCII letters have a case here, as on the servers.
             Case{"ａｂｃ", "ＡＢＣ", false},
         }) {
        // An empty nick clears the list, so each case starts from nothing.
        view.RemoveMember("");
        // The first entry is an operator, so the checks below can tell that the listed row was
        // kept and the second one not added.
        ASSERT_TRUE(view.AddMember(std::string(c.listed), true));
        EXPECT_EQ(view.AddMember(std::string(c.added), false), !c.same)
            << c.listed << " / " << c.added;
        EXPECT_EQ(view.MemberCount(), c.same ? 1 : 2) << c.listed << " / " << c.added;
        if (c.same) {
            // FindMember folds ASCII case too, so the spelling that was refused still finds row 0.
            EXPECT_EQ(view.FindMember(std::string(c.added)), 0);
            EXPECT_EQ(Members(), std::vector<std::string>{c.listed}) << "the first one stays";
            EXPECT_TRUE(view.IsMemberOperator(0));
        } else {
            EXPECT_EQ(view.MemberText(view.FindMember(std::string(c.added))), std::string(c.added));
            EXPECT_EQ(view.MemberText(view.FindMember(std::string(c.listed))),
                      std::string(c.listed));
        }
    }
}

// Nicks beyond the old code page: ordered by their UTF-8 bytes with ASCII letters upper-cased,
// which is code point order, the same whatever order they join in.
TEST_F(UserViewTest, NicksBeyondTheOldCodePageKeepOneOrderAndAreFoundWhole) {
    std::vector<std::string> joining{"😀bob",   "a😁",   "Bob",          "한국어",   "a😀",
                                     "𠮷野家", "café", "cafe\xCC\x81", "👍🏽", "👍"};
    // Traced on upper-cased bytes: "A" F0 9F 98 80 before "A" F0 9F 98 81, then "B", then "CAFE"
    // CC 81 before "CAF" C3 A9 since E (0x45) is below C3, then 한 (ED), 👍 (F0 9F 91) and 👍🏽 after
    // it as the longer string, 😀 (F0 9F 98), 𠮷 (F0 A0).
    const std::vector<std::string> order{"a😀",     "a😁", "Bob",      "cafe\xCC\x81", "café",
                                         "한국어", "👍",  "👍🏽", "😀bob",         "𠮷野家"};
    // A fixed seed makes the four shuffled join orders the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 4; ++round) {
        view.RemoveMember("");
        std::shuffle(joining.begin(), joining.end(), random);
        for (const std::string& nick : joining)
            EXPECT_TRUE(view.AddMember(nick, false)) << nick;
        ASSERT_EQ(Members(), order) << "round " << round;
    }
    // The widget rows carry the same text as the view's own record, decoded from UTF-8.
    for (int i = 0; i < view.MemberCount(); ++i)
        EXPECT_EQ(view.MemberList()->model()->index(i, 0).data().toString(),
                  QString::fromStdString(order[std::size_t(i)]));

    struct Case {
        const char* name;
        const char* nick;
        int found;
    };
    for (const Case& c : {
             // "CAFé" is found at row 4: only c, a and f fold, é stays C3 A9 as in the precomposed
             // "café"; "CAFÉ" has C3 89 and finds nothing.
             Case{"ASCII case folded before an emoji", "A😀", 0},
             Case{"another emoji is another nick", "a😂", -1},
             Case{"half an emoji is no nick", "a\xF0\x9F", -1},
             Case{"the accent's case counts", "CAFÉ", -1},
             Case{"precomposed and combined accents are two nicks", "CAFé", 4},
             Case{"an emoji without its modifier", "👍", 6},
             Case{"a kanji beyond the basic plane", "𠮷野家", 9},
         }) {
        EXPECT_EQ(view.FindMember(c.nick), c.found) << c.name;
    }
    // AddMember refuses a nick that differs from a listed one only in ASCII case, operator flag or
    // not.
    EXPECT_FALSE(view.AddMember("A😀", true)) << "listed already in another case";

    view.RemoveMember("a😀");
    EXPECT_EQ(view.FindMember("a😀"), -1);
    EXPECT_EQ(view.FindMember("a😁"), 0) << "a neighbour with a similar emoji stays";
    view.RenameMember("😀bob", "😂bob");
    EXPECT_EQ(view.FindMember("😀bob"), -1);
    // Looked up in another case: the rename keeps the spelling "😂bob" as given, and FindMember
    // folds ASCII.
    const int renamed = view.FindMember("😂BOB");
    ASSERT_GE(renamed, 0);
    EXPECT_EQ(view.MemberText(renamed), "😂bob");
    EXPECT_EQ(view.MemberList()->model()->index(renamed, 0).data().toString(),
              QStringLiteral("😂bob"));
}

TEST_F(UserViewTest, FindMemberIgnoresCaseAndTakesTheFirstMatch) {
    AddMembers({"alice", "bob", "太郎"});
    EXPECT_EQ(view.FindMember("BOB"), 1);
    EXPECT_EQ(view.FindMember(std::string("太郎")), 2);
    // Only whole names match: a prefix finds nothing, and an empty nick finds nothing here even
    // though RemoveMember treats it as all.
    EXPECT_EQ(view.FindMember("bo"), -1);
    EXPECT_EQ(view.FindMember(""), -1);
    // A rename can give two rows one name; the one nearer the top is found.
    view.RenameMember("alice", "BOB");
    EXPECT_EQ(view.FindMember("bob"), 0);
    view.RemoveMember("bob");
    EXPECT_EQ(view.FindMember("bob"), 0) << "the other one is still listed";
    // The row left shows "bob", so the removal took row 0, the renamed "BOB", the same first match
    // FindMember gives.
    EXPECT_EQ(Members(), (std::vector<std::string>{"bob", "太郎"}));
}

TEST_F(UserViewTest, ARenamedMemberKeepsItsPlace) {
    AddMembers({"a", "c", "d"});
    view.AddMember("b", true);
    // The old nick is matched ignoring case and the text is replaced in place, so "zed" stands at
    // row 1, out of sorted order.
    view.RenameMember("B", "zed");
    EXPECT_EQ(Members(), (std::vector<std::string>{"a", "zed", "c", "d"}));
    EXPECT_TRUE(view.IsMemberOperator(1)) << "the operator mark goes with the member";
    EXPECT_EQ(view.FindMember("ZED"), 1);
    EXPECT_EQ(view.FindMember("b"), -1);
    EXPECT_TRUE(view.AddMember("b", false)) << "the old name is free again";

    // An unknown old nick renames nothing and adds nothing.
    view.RenameMember("nobody", "x");
    // With "zed" out of order the list is no longer sorted, so "b" lands after "a", which is not
    // after it, and before "zed", which is; the loop below checks that neighbour rule, not full
    // order.
    EXPECT_EQ(Members(), (std::vector<std::string>{"a", "b", "zed", "c", "d"}));

    // Later arrivals still land between a neighbour not after them and one after them.
    for (const char* nick : {"cc", "Bb", "zz", "0"}) {
        view.AddMember(nick, false);
        const int at = view.FindMember(nick);
        ASSERT_GE(at, 0);
        // The key is built with the same zephtal::UpperAscii fold that orders the view; any slot
        // where both neighbour checks hold passes.
        const std::string key = zephtal::UpperAscii(nick);
        if (at > 0) {
            EXPECT_LE(zephtal::UpperAscii(view.MemberText(at - 1)), key) << nick;
        }
        if (at + 1 < view.MemberCount()) {
            EXPECT_GT(zephtal::UpperAscii(view.MemberText(at + 1)), key) << nick;
        }
    }
    // Five members before the loop plus the four arrivals make 9, in the view and in the widget
    // model.
    EXPECT_EQ(view.MemberCount(), 9);
    EXPECT_EQ(view.MemberList()->model()->rowCount(), 9);
}

TEST_F(UserViewTest, RemovingAnUnknownMemberChangesNothingAndAnEmptyNickRemovesAll) {
    AddMembers({"alice", "bob", "太郎"});
    view.RemoveMember("carol");
    EXPECT_EQ(Members(), (std::vector<std::string>{"alice", "bob", "太郎"}));
    // Removal ignores ASCII case like FindMember.
    view.RemoveMember("ALICE");
    EXPECT_EQ(Members(), (std::vector<std::string>{"bob", "太郎"}));
    EXPECT_TRUE(view.AddMember("alice", false)) << "a removed member can come back";

    view.RemoveMember("");
    EXPECT_EQ(view.MemberCount(), 0);
    EXPECT_EQ(view.MemberList()->model()->rowCount(), 0);
    EXPECT_TRUE(view.AddMember("bob", false));
}

TEST_F(UserViewTest, TheOperatorMarkSwitchesTheIcon) {
    const qint64 op = zephtal::icons::Operator().cacheKey();
    const qint64 user = zephtal::icons::User().cacheKey();
    // Equal keys would let the icon swaps below pass without proving anything.
    ASSERT_NE(op, user);
    view.AddMember("op", true);
    view.AddMember("user", false);
    EXPECT_EQ(MemberIcon(0), op);
    EXPECT_EQ(MemberIcon(1), user);

    view.SetMemberOperator("OP", false);
    view.SetMemberOperator("user", true);
    // An unknown nick changes no mark and adds no row, as the count of 2 shows.
    view.SetMemberOperator("nobody", true);
    EXPECT_EQ(MemberIcon(0), user);
    EXPECT_EQ(MemberIcon(1), op);
    EXPECT_FALSE(view.IsMemberOperator(0));
    EXPECT_TRUE(view.IsMemberOperator(1));
    EXPECT_EQ(view.MemberCount(), 2);
}

TEST_F(UserViewTest, VoiceHasItsOwnIconAndTheOperatorIconOutranksIt) {
    const qint64 op = zephtal::icons::Operator().cacheKey();
    const qint64 voice = zephtal::icons::Voice().cacheKey();
    const qint64 user = zephtal::icons::User().cacheKey();
    ASSERT_NE(voice, op);
    ASSERT_NE(voice, user);
    view.AddMember("bob", false);

    // Each step on bob, then the icon and marks shown.
    struct Step {
        void (CUserView::*set)(const std::string&, bool);
        bool on;
        qint64 icon;
        bool isOperator, isVoiced;
    };
    // Operator outranks voice: in step 3 the operator mark goes and the voice icon returns because
    // the voice mark was kept; in step 5 voice goes while the operator icon stays.
    const Step steps[] = {
        {&CUserView::SetMemberVoice, true, voice, false, true},
        {&CUserView::SetMemberOperator, true, op, true, true},
        {&CUserView::SetMemberOperator, false, voice, false, true},
        {&CUserView::SetMemberOperator, true, op, true, true},
        {&CUserView::SetMemberVoice, false, op, true, false},
        {&CUserView::SetMemberOperator, false, user, false, false},
        {&CUserView::SetMemberVoice, false, user, false, false},
        {&CUserView::SetMemberVoice, true, voice, false, true},
    };
    int n = 0;
    for (const Step& step : steps) {
        // Numbers the steps 1 to 8 in failure messages.
        SCOPED_TRACE(++n);
        (view.*step.set)("BOB", step.on);
        EXPECT_EQ(MemberIcon(0), step.icon);
        EXPECT_EQ(view.IsMemberOperator(0), step.isOperator);
        EXPECT_EQ(view.IsMemberVoiced(0), step.isVoiced);
    }

    view.RenameMember("bob", "robert");
    EXPECT_EQ(MemberIcon(0), voice) << "the voice mark goes with the member";
    view.SetMemberVoice("nobody", true);
    EXPECT_EQ(view.MemberCount(), 1);
}

TEST_F(UserViewTest, ChannelRowsShowTheNameTheCountOrUnknownAndTheTopic) {
    view.SetListMode(CUserView::kChannelMode);
    view.AddChannel("#b", 12, std::string("雑談です"));
    view.AddChannel(std::string("#日本"), 0, "x");
    view.AddChannel("#A", -1, "");
    // Names and topics beyond the old code page show as they came.
    view.AddChannel("#😀", 3, "👍🏽 cafe\xCC\x81");
    view.AddChannel("#한국어", 5, "토픽 😀");
    view.AddChannel("#café", 1, "𠮷野家");
    EXPECT_EQ(view.ChannelCount(), 6) << "arrivals of this turn count at once";
    // Rows reach the widget model only through the event loop, so the cells are read after the
    // wait.
    WaitForChannels(6);

    struct Row {
        const char* name;
        const char* count;
        const char* topic;
    };
    // Sorted by upper-cased bytes: "#A" before "#b", "#café" before "#日本" (E6), then 한 (ED), then
    // 😀 (F0); a count of -1 shows as 不明 while 0 shows as a number.
    const Row rows[] = {{"#A", "不明", ""},         {"#b", "12", "雑談です"},
                        {"#café", "1", "𠮷野家"},   {"#日本", "0", "x"},
                        {"#한국어", "5", "토픽 😀"}, {"#😀", "3", "👍🏽 cafe\xCC\x81"}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ChannelCell(i, 0), QString::fromUtf8(rows[i].name));
        EXPECT_EQ(ChannelCell(i, 1), QString::fromUtf8(rows[i].count));
        EXPECT_EQ(ChannelCell(i, 2), QString::fromUtf8(rows[i].topic));
        const auto align = view.ChannelList()->model()->index(i, 1).data(Qt::TextAlignmentRole);
        EXPECT_TRUE(align.toInt() & Qt::AlignRight) << "counts stand right-aligned";
        const auto icon = view.ChannelList()->model()->index(i, 0).data(Qt::DecorationRole);
        EXPECT_EQ(icon.value<QIcon>().cacheKey(), zephtal::icons::Channel().cacheKey());
    }
    EXPECT_EQ(view.ChannelText(3), std::string("#日本"));
    // Selecting row 5 in the widget makes SelectedChannel return that row's name in UTF-8.
    view.ChannelList()->setCurrentIndex(view.ChannelList()->model()->index(5, 0));
    EXPECT_EQ(view.SelectedChannel(), "#😀") << "the name goes back as it came";
}

TEST_F(UserViewTest, TheChannelHeaderNamesFixedColumnsAndDoesNotSort) {
    view.SetListMode(CUserView::kChannelMode);
    const QHeaderView* header = view.ChannelList()->header();
    EXPECT_FALSE(header->isHidden());
    // With section clicks off and sorting disabled, the header cannot reorder the rows the view
    // placed in order.
    EXPECT_FALSE(header->sectionsClickable());
    EXPECT_FALSE(view.ChannelList()->isSortingEnabled());
    EXPECT_TRUE(view.MemberList()->header()->isHidden());
    struct Column {
        const char* title;
        int width;
        Qt::Alignment align;
    };
    const Column columns[] = {{"チャンネル名", 100, Qt::AlignLeft},
                              {"参加者数", 65, Qt::AlignRight},
                              {"トピック", 150, Qt::AlignLeft}};
    const QAbstractItemModel* model = view.ChannelList()->model();
    ASSERT_EQ(model->columnCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(model->headerData(i, Qt::Horizontal).toString(),
                  QString::fromUtf8(columns[i].title));
        // Fixed section widths of 100, 65 and 150 px.
        EXPECT_EQ(header->sectionSize(i), columns[i].width);
        const int align = model->headerData(i, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
        EXPECT_TRUE(align & columns[i].align) << columns[i].title;
    }
}

TEST_F(UserViewTest, ChannelsArrivingOverManyTurnsEndInAscendingOrder) {
    view.SetListMode(CUserView::kChannelMode);
    const char* const stems[] = {"#ch", "#CH", "#雑談", "#ｱﾆﾒ", "&local", "#Ab"};
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i)
        names.push_back(std::string(stems[i % 6]) + std::to_string(i * 7919 % 3001 / 2));
    std::shuffle(names.begin(), names.end(), std::mt19937(42));

    // Turns of different sizes, each let in before the next, and one left for the accessor.
    std::size_t next = 0;
    // The turns add up to 3000; the last turn of 1000 ends with next at 3000 and is not waited
    // for, so ChannelText has to give the full order while rows are still queued.
    for (const std::size_t turn : {1, 2, 500, 37, 1200, 260, 1000}) {
        for (std::size_t i = 0; i < turn && next < names.size(); ++i, ++next)
            view.AddChannel(names[next], int(next), "");
        if (next < names.size())
            WaitForChannels(int(next));
    }
    ASSERT_EQ(view.ChannelCount(), 3000);
    std::vector<std::string> shown;
    for (int i = 0; i < 3000; ++i)
        shown.push_back(view.ChannelText(i));

    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::string ua = zephtal::UpperAscii(a), ub = zephtal::UpperAscii(b);
        // Names equal after upper-casing are ordered by their raw bytes, so "#CH5" comes before
        // "#ch5" because 'C' is below 'c'.
        return ua != ub ? ua < ub : a < b;
    });
    EXPECT_EQ(shown, names);
    // No wait precedes this check: after ChannelText has read every row, all 3000 are expected in
    // the widget model.
    EXPECT_EQ(view.ChannelList()->model()->rowCount(), 3000);
}

TEST_F(UserViewTest, TheSelectedChannelStaysSelectedWhileChannelsArrive) {
    view.SetListMode(CUserView::kChannelMode);
    for (const char* name : {"#k", "#m", "#z"})
        view.AddChannel(name, 1, "");
    WaitForChannels(3);
    QTreeView* list = view.ChannelList();
    list->setCurrentIndex(list->model()->index(1, 0));
    ASSERT_EQ(view.SelectedChannel(), "#m");

    for (int i = 0; i < 400; ++i) {
        view.AddChannel("#a" + std::to_string(i), i, "");
        view.AddChannel("#y" + std::to_string(i), i, "");
    }
    WaitForChannels(803);
    EXPECT_EQ(view.SelectedChannel(), "#m");
    // "#m" was row 1 of #k, #m and #z; the 400 "#a" names sort before "#k" and the "#y" names
    // between "#m" and "#z", so it moves to row 400 + 1 = 401.
    EXPECT_EQ(list->currentIndex().row(), 401);
    // The arrivals leave exactly one selected row.
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
}

TEST_F(UserViewTest, ScrolledAwayFromTheStartTheTopRowStaysWhileChannelsArrive) {
    view.SetListMode(CUserView::kChannelMode);
    for (int i = 0; i < 300; ++i)
        view.AddChannel("#m" + std::to_string(1000 + i), i, "");
    WaitForChannels(300);
    ASSERT_EQ(TopChannel(), "#m1000");

    // At the start the list shows its beginning, arrivals included.
    view.AddChannel("#a", 1, "");
    WaitForChannels(301);
    // "#a" sorts before every "#m" name and the list was at its start, so the new first row is
    // shown.
    EXPECT_EQ(TopChannel(), "#a");

    QTreeView* list = view.ChannelList();
    list->scrollTo(list->model()->index(150, 0), QAbstractItemView::PositionAtTop);
    const QString top = TopChannel();
    // Row 0 is "#a" and row 1 "#m1000", so row 150 holds "#m1149".
    ASSERT_EQ(top, "#m1149");
    for (int i = 0; i < 100; ++i)
        view.AddChannel("#b" + std::to_string(i), i, "");
    WaitForChannels(401);
    // The 100 "#b" names all sort above the top row, so the list has to scroll down by 100 rows to
    // keep "#m1149" at the top, leaving the scroll bar above 0.
    EXPECT_EQ(TopChannel(), top);
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
}

TEST_F(UserViewTest, RefreshEmptiesTheChannelListBeforeAskingForItAgain) {
    view.SetListMode(CUserView::kChannelMode);
    int rowsWhenAsked = -1;
    // The count taken inside the handler shows the state at the moment the refresh command goes
    // out.
    view.SetCommandHandler([&](int id) {
        commands.push_back(id);
        rowsWhenAsked = view.ChannelCount();
    });
    view.AddChannel("#a", 1, "");
    view.AddChannel("#b", 2, "");
    WaitForChannels(2);
    view.AddChannel("#c", 3, ""); // still waiting for its turn

    view.RefreshButton()->click();
    EXPECT_EQ(commands, std::vector<int>{CUserView::kRefreshCommand});
    // 0, not 2 or 3: ChannelCount would include the queued "#c", so the queue is dropped too
    // before the command is sent.
    EXPECT_EQ(rowsWhenAsked, 0);
    testsupport::RunFor(250); // longer than the model waits between batches
    EXPECT_EQ(view.ChannelList()->model()->rowCount(), 0) << "a queued row does not come back";

    // Close sends its own command after the refresh one.
    view.CloseButton()->click();
    EXPECT_EQ(commands, (std::vector<int>{CUserView::kRefreshCommand, CUserView::kCloseCommand}));
}

// One context-menu case: the list mode, the menu title, the expected flattened entries and the
// command to trigger.
struct MenuCase {
    int mode;
    const char* title;
    std::vector<std::string> entries;
    int command;
};
// gtest prints the title of a case in failure messages and test output.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.title; }

class UserViewMenuTest : public UserViewTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(UserViewMenuTest, AContextMenuOpensOnlyOnAnItemAndActsOnIt) {
    const MenuCase& c = GetParam();
    view.SetListMode(c.mode);
    const bool channels = c.mode == CUserView::kChannelMode;
    // Channels keep the "#", members skip it through name + 1, so both lists hold the same three
    // names.
    for (const char* name : {"#alpha", "#太郎", "#zeta"}) {
        if (channels)
            view.AddChannel(std::string(name), 5, "");
        else
            view.AddMember(std::string(name + 1), false);
    }
    if (channels)
        WaitForChannels(3);
    QTreeView* list = channels ? view.ChannelList() : view.MemberList();
    const auto selected = [&] { return channels ? view.SelectedChannel() : view.SelectedMember(); };

    // Row 2 is 太郎 in either list, since its UTF-8 bytes sort after the upper-cased "ALPHA" and
    // "ZETA".
    const QRect last = list->visualRect(list->model()->index(2, 0));
    // 30 px below the bottom of the last row is empty viewport: no menu opens and nothing is
    // selected.
    ContextMenuAt(list, QPoint(last.left() + 5, last.bottom() + 30));
    EXPECT_EQ(view.ActiveMenu(), nullptr) << "nothing opens below the last item";
    EXPECT_EQ(selected(), "");

    ContextMenuAt(list, last.center());
    QMenu* menu = view.ActiveMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->title(), QString::fromUtf8(c.title));
    EXPECT_EQ(Entries(menu), c.entries);
    EXPECT_EQ(selected(), std::string(channels ? "#太郎" : "太郎"))
        << "the item clicked is selected";
    // Opening the menu sends no command.
    EXPECT_TRUE(commands.empty());

    QAction* action = FindCommand(menu, c.command);
    ASSERT_NE(action, nullptr);
    // Triggering the action sends the id it carries to the command handler.
    action->trigger();
    EXPECT_EQ(commands, std::vector<int>{c.command});
    menu->hide();
    // Once the menu is hidden, the view reports no active menu.
    EXPECT_EQ(view.ActiveMenu(), nullptr);
}

// The enable rules are asked as the menu opens, with the clicked item already selected, so a
// rule about the selected user sees the right one.
TEST_F(UserViewTest, AContextMenuTakesItsEnableStatesWhenItOpens) {
    for (const char* nick : {"alice", "bob"})
        view.AddMember(nick, false);
    std::vector<std::string> selectedWhenAsked;
    bool operatorCommands = false;
    view.SetEnableRule([&](int id) {
        selectedWhenAsked.push_back(view.SelectedMember());
        // Records the selected member at each question and disables GiveOperator and Kick until
        // operatorCommands is set.
        return operatorCommands || (id != command::GiveOperator && id != command::Kick);
    });
    QTreeView* list = view.MemberList();
    const QRect bob = list->visualRect(list->model()->index(view.FindMember("bob"), 0));

    ContextMenuAt(list, bob.center());
    QMenu* menu = view.ActiveMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(selectedWhenAsked.empty());
    // The first question of this opening already sees the clicked member.
    EXPECT_EQ(selectedWhenAsked.front(), "bob");
    for (int id : {command::GiveOperator, command::Kick})
        EXPECT_FALSE(FindCommand(menu, id)->isEnabled()) << id;
    for (int id : {command::Whois, command::OpenPrivate, command::CtcpPing})
        EXPECT_TRUE(FindCommand(menu, id)->isEnabled()) << id;
    menu->hide();

    operatorCommands = true;
    ContextMenuAt(list, bob.center());
    ASSERT_NE(view.ActiveMenu(), nullptr);
    EXPECT_TRUE(FindCommand(view.ActiveMenu(), command::Kick)->isEnabled())
        << "asked again at each opening";
    view.ActiveMenu()->hide();
}

INSTANTIATE_TEST_SUITE_P(
    Menus, UserViewMenuTest,
    testing::Values(MenuCase{CUserView::kMemberMode,
                             "User",
                             {"ユーザ情報の取得(&U)=32801", "プライベートモードを開く(&P)=32792",
                              "オペレータ用(&O)/オペレータ権限を与える(&O)=32791",
                              "オペレータ用(&O)/強制退出させる(&K)=32793",
                              "CTCP(&C)/タイムラグを計測(&T)=32785",
                              "CTCP(&C)/バージョンを調査(&A)=32784",
                              "CTCP(&C)/ユーザのコメントを取得(&U)=32799"},
                             command::Kick},
                    MenuCase{CUserView::kChannelMode,
                             "Channel",
                             {"このチャンネルに入る(&E)=32804", "このチャンネルから出る(&X)=32805"},
                             command::PartSelected}),
    [](const testing::TestParamInfo<MenuCase>& info) {
        // Names the instantiated tests "Members" and "Channels".
        return info.param.mode == CUserView::kChannelMode ? "Channels" : "Members";
    });

TEST_F(UserViewTest, TabInEitherListGoesToTheTabHandler) {
    int tabs = 0;
    view.SetTabHandler([&] { ++tabs; });
    // The channel list is hidden in member mode, yet sendEvent still delivers the key to it, so
    // both lists are checked.
    for (QTreeView* list : {view.MemberList(), view.ChannelList()}) {
        for (const int key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(list, &press);
        }
    }
    // Two lists times Tab and Backtab make 4 calls.
    EXPECT_EQ(tabs, 4);

    AddMembers({"a", "b"});
    QTreeView* list = view.MemberList();
    list->setCurrentIndex(list->model()->index(0, 0));
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(list, &down);
    // Down moves the current row from "a" to "b" without a call to the tab handler.
    EXPECT_EQ(tabs, 4);
    EXPECT_EQ(view.SelectedMember(), "b") << "other keys stay with the list";
}

} // namespace
