// The chat view between a real session (talking to the scripted server on loopback) and a
// recording main window, and its pane sizes against a real settings store.
#include "views/ChatView.h"

#include "platform/Utf8.h"
#include "session/ChatDoc.h"
#include "settings/SettingsSchema.h"
#include "settings/SettingsStore.h"
#include "support/EventLoop.h"
#include "support/FakeIrcServer.h"
#include "support/RecordingDisplay.h"
#include "views/CaptionStrip.h"
#include "views/ChannelListWindow.h"
#include "views/ChatFrame.h"
#include "views/ConsoleView.h"
#include "views/FlatButton.h"
#include "views/InputEdit.h"
#include "views/ReceiveView.h"
#include "views/TranscriptCtrl.h"
#include "views/UserView.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testsupport::WaitUntil;

namespace {

// The channel box, focus and command routing of the main window, as calls in UTF-8.
class RecordingChatFrame : public IChatFrame {
public:
    // Every channel-box call lands here as one string, in call order, so a test can compare the
    // exact sequence, for example {"Add(#a)", "Remove(#a)"}.
    std::vector<std::string> boxCalls;
    // Command ids handed to RouteCommand, in the order they came, compared whole against the menu
    // command list.
    std::vector<int> routed;
    // Counts FocusMainWindow calls; tests read it before and after an action and expect it to
    // grow.
    int focusRequests = 0;

    // Encodes the flags into the string: marked adds "|private", and select false ends it with
    // "|behind)" instead of ")"; a private entry opened behind the current one reads
    // "Add(bob|private|behind)". The returned index is always 0.
    int AddChannelEntry(const std::string& name, bool marked, bool select) override {
        boxCalls.push_back("Add(" + std::string(name) + (marked ? "|private" : "") +
                           (select ? ")" : "|behind)"));
        return 0;
    }
    void SelectChannelEntry(const std::string& name) override {
        boxCalls.push_back("Select(" + std::string(name) + ")");
    }
    void RemoveChannelEntry(const std::string& name) override {
        boxCalls.push_back("Remove(" + std::string(name) + ")");
    }
    // The mark is written as its integer value, so a call reads like "Mark(bob|2)".
    void SetChannelEntryMark(const std::string& name, UnreadMark mark) override {
        boxCalls.push_back("Mark(" + std::string(name) + "|" + std::to_string(int(mark)) + ")");
    }
    void FocusMainWindow() override { ++focusRequests; }
    void RouteCommand(int id) override { routed.push_back(id); }
    // Every command is reported enabled, so nothing on the view side is greyed out by the frame.
    bool IsCommandEnabled(int) const override { return true; }
};

// A missing page gives "<no page>" rather than a null dereference, so a failed comparison prints
// something readable.
QString TextOf(const CTranscriptCtrl* transcript) {
    return transcript ? transcript->Text() : QStringLiteral("<no page>");
}

// Whether the run holding the needle is drawn bold.
bool IsBold(const CTranscriptCtrl& transcript, const QString& needle) {
    // Scans every held line and its runs, and answers with the bold flag of the first run
    // containing the needle. A needle found nowhere records a non-fatal failure and returns false,
    // so even an EXPECT_FALSE on a missing needle fails the test.
    for (int line = 0; line < transcript.HeldLines(); ++line)
        for (const zephtal::ShownRun& run : transcript.LineRuns(line))
            if (run.text.contains(needle))
                return run.bold;
    ADD_FAILURE() << needle.toStdString() << " is not in the transcript";
    return false;
}

// The size is set before show so the first layout already uses it. The wait for activation matters
// because the focus and key-click tests need an active window.
void ShowActive(QWidget& widget, int width, int height) {
    widget.resize(width, height);
    widget.show();
    widget.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&widget));
}

// Each test gets a fresh temporary directory, settings file, view, session and scripted server.
// dir is declared before settings, so it exists when the constructor builds the settings path from
// it. doc is declared after view, so it is destroyed first.
class ChatViewTest : public ::testing::Test {
protected:
    // The log path is stored before the session is built. The rejoin test relies on this, since a
    // reopened page shows what the log holds.
    ChatViewTest() : settings(QString::fromStdString(Path("Chat.conf"))) {
        settings.SetString("LogPath", Path("logs"));
        view = std::make_unique<CChatView>(settings);
        view->SetFrame(&frame);
        CChatDoc::Options options;
        options.keywordFile = Path("Keyword.txt");
        // The view is the first SessionUi entry, and the recording display fills the other four.
        doc = std::make_unique<CChatDoc>(settings, SessionUi{view.get(), &ui, &ui, &ui, &ui},
                                         options);
        // The document must be open before the view is given it.
        EXPECT_TRUE(doc->OnNewDocument());
        view->SetDocument(doc.get());
        ShowActive(*view, 640, 480);
    }
    // Runs before any member is destroyed: the session closes while the view still exists, and
    // only then does the view drop its pointer to it.
    ~ChatViewTest() override {
        doc->OnCloseDocument();
        view->SetDocument(nullptr);
    }

    // Every file of a test lives under its own temporary directory, so tests share no settings,
    // logs or keyword file.
    std::string Path(const std::string& name) const {
        return dir.path().toStdString() + "/" + name;
    }

    // Connects as "me" and registers; the frame's record starts empty.
    void Connect() {
        CIrcClient* client = doc->Client();
        // The client connects to the scripted server's port on loopback.
        client->SetServer("127.0.0.1", server.Port());
        client->SetUser("user", "me");
        // With no registration pause, the registration lines reach the server right away.
        client->SetRegistrationPause(0);
        ASSERT_TRUE(client->Connect());
        // Waits for the client's first two lines before the server answers.
        ASSERT_TRUE(server.WaitForLines(2));
        // The welcome reply completes registration, so later JOINs are handled as the registered
        // "me".
        Serve({":irc.example 001 me :Welcome"});
        // Box calls made while registering are dropped, so each test sees only the calls its own
        // steps cause.
        frame.boxCalls.clear();
    }

    // Plays ASCII lines as the server and waits until the session has handled them all: the
    // answer to a PING after them comes back only then.
    void Serve(const std::vector<std::string>& lines) {
        // Joins the lines with CRLF endings: {"a", "b"} becomes "a\r\nb\r\n".
        std::string bytes;
        for (const std::string& line : lines)
            bytes += line + "\r\n";
        ASSERT_TRUE(server.SendAndSync(bytes)) << "the session did not get through the lines";
    }

    // Plays the server's side of a join: our own JOIN, the 353 names reply and the 366 end of
    // names. In the names string "@" marks an operator and "+" a voiced member, as in "@me +alice
    // bob".
    void Join(const std::string& channel, const std::string& names) {
        Serve({":me!u@h JOIN :" + channel, ":irc.example 353 me = " + channel + " :" + names,
               ":irc.example 366 me " + channel + " :End of names"});
    }

    // The member list as shown, operators marked with "@", voice with "+".
    std::vector<std::string> Members() const {
        // Rebuilds each row's text with its marks: an operator who is also voiced shows as
        // "@+bob". The expected lists in the tests come in nick order, whatever the marks.
        std::vector<std::string> out;
        const CUserView* users = view->UserView();
        for (int row = 0; row < users->MemberCount(); ++row)
            out.push_back(std::string(users->IsMemberOperator(row) ? "@" : "") +
                          (users->IsMemberVoiced(row) ? "+" : "") + users->MemberText(row));
        return out;
    }

    // Both helpers go through TextOf, so a missing transcript reads as "<no page>".
    QString Console() const { return TextOf(view->ConsoleView()->Transcript()); }
    QString Page(const std::string& name) const {
        return TextOf(view->ReceiveView()->Transcript(name));
    }

    QTemporaryDir dir;
    CSettingsStore settings;
    // Serves as every interface of SessionUi except the view itself.
    testsupport::RecordingDisplay ui; // the frame operations, alerts and dialogs of the session
    // Given to the view in the constructor; it records what the view asks of the main window.
    RecordingChatFrame frame;
    // Scripted server on loopback; Connect points the client at its port.
    testsupport::FakeIrcServer server;
    std::unique_ptr<CChatView> view;
    std::unique_ptr<CChatDoc> doc;

private:
};

using Names = std::vector<std::string>;

// Only the exact name "Console" reaches the console. Other spellings reach a page only when one is
// open under that name, matched in any case.
TEST_F(ChatViewTest, OnlyTheExactNameConsoleMeansTheConsole) {
    // The third argument asks for emphasis, but the console drops it, as the next check shows.
    view->AddTargetLine("Console", std::string("サーバより >exact\n"), true, "10:00 ");
    EXPECT_TRUE(Console().contains(QStringLiteral("exact")));
    EXPECT_FALSE(IsBold(*view->ConsoleView()->Transcript(), QStringLiteral("exact")))
        << "a page line sent to the console loses its emphasis";

    // With no page named "console" open, this line goes nowhere: not to the console, and no page
    // is created for it.
    view->AddTargetLine("CONSOLE", std::string("サーバより >nowhere\n"), false, "10:00 ");
    EXPECT_FALSE(Console().contains(QStringLiteral("nowhere")));
    EXPECT_EQ(view->ReceiveView()->Transcript("console"), nullptr);

    // A partner may well be called "console": the page is theirs, emphasis and all.
    view->OpenTargetView("console", true);
    // All three spellings land on the one page, so the count of "console >" below is 3.
    for (const char* target : {"CONSOLE", "console", "cONSOLE"})
        view->AddTargetLine(target, std::string("console >") + target + "\n", true, "10:00 ");
    EXPECT_EQ(Page("console").count(QStringLiteral("console >")), 3);
    EXPECT_TRUE(IsBold(*view->ReceiveView()->Transcript("console"), QStringLiteral("cONSOLE")));
    EXPECT_FALSE(Console().contains(QStringLiteral("console >")));

    // The count is taken first, so the check below needs only a rise, whatever earlier steps did.
    const int focusBefore = frame.focusRequests;
    // A console line keeps its emphasis, unlike the page line sent there earlier.
    view->AddConsoleLine(std::string("Zephtalより >keyword\n"), true, "10:00 ");
    EXPECT_TRUE(IsBold(*view->ConsoleView()->Transcript(), QStringLiteral("keyword")));
    EXPECT_GT(frame.focusRequests, focusBefore) << "a console line hands the focus back";
}

// "/clear" through the real view: the page on screen empties and takes new lines as before; the
// other pages and the console keep theirs; with no conversation it is the console that empties.
TEST_F(ChatViewTest, ClearEmptiesOnlyThePageOnScreen) {
    // Joining #b first and #a second leaves #a as the page on screen, which /clear then acts on.
    ASSERT_NO_FATAL_FAILURE(Connect());
    Join("#b", "me");
    Join("#a", "me bob");
    Serve({":bob!u@h PRIVMSG #a :first", ":bob!u@h PRIVMSG #b :other"});
    CTranscriptCtrl* page = view->ReceiveView()->Transcript("#a");
    ASSERT_NE(page, nullptr);
    // Selects everything so the test can check that clearing also drops the selection.
    page->SelectAll();
    ASSERT_TRUE(Page("#a").contains(QStringLiteral("bob >first")));

    // ExecuteInput reports that it handled the command.
    EXPECT_TRUE(doc->ExecuteInput("/clear"));
    EXPECT_EQ(Page("#a"), QString());
    EXPECT_EQ(page->LineCount(), 0);
    EXPECT_FALSE(page->HasSelection());
    EXPECT_TRUE(Page("#b").contains(QStringLiteral("bob >other")));
    // The console keeps its registration lines, so it is not empty.
    EXPECT_FALSE(Console().isEmpty());

    Serve({":bob!u@h PRIVMSG #a :second"});
    EXPECT_TRUE(Page("#a").contains(QStringLiteral("bob >second")));
    // After the clear, the new line is the only one held.
    EXPECT_EQ(page->LineCount(), 1);
    EXPECT_FALSE(Page("#a").contains(QStringLiteral("first")));

    // With both channels parted, no conversation is current, and the next /clear falls to the
    // console.
    Serve({":me!u@h PART #a", ":me!u@h PART #b"});
    ASSERT_EQ(doc->CurrentConversation(), nullptr);
    EXPECT_TRUE(doc->ExecuteInput("/clear"));
    EXPECT_EQ(Console(), QString());
}

TEST_F(ChatViewTest, MemberChangesWhileHiddenAreDroppedAndTheSessionRefillsTheList) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(Join("#zephtal", "@me alice bob"));
    // Joining selects the new entry, so the box records "Add(#zephtal)" without "|behind".
    EXPECT_EQ(Members(), (Names{"alice", "bob", "@me"}));
    EXPECT_EQ(frame.boxCalls, (std::vector<std::string>{"Add(#zephtal)"}));

    // Hiding the list also clears its mode to 0.
    view->SubmitInput("/unuserlist");
    ASSERT_FALSE(view->IsPaneShown());
    EXPECT_EQ(view->PaneListMode(), 0);
    // The join, part, nick change and op change all arrive while the pane is hidden, and none of
    // them reaches the list.
    ASSERT_NO_FATAL_FAILURE(
        Serve({":carol!c@h JOIN :#zephtal", ":bob!b@h PART #zephtal :bye",
               ":alice!a@h NICK :alicia", ":irc.example MODE #zephtal +o carol"}));
    EXPECT_EQ(Members(), Names{});

    // The refilled list reflects all four hidden changes: bob gone, alice renamed, carol joined
    // and opped.
    view->SubmitInput("/userlist");
    EXPECT_TRUE(view->IsPaneShown());
    EXPECT_EQ(view->PaneListMode(), CUserView::kMemberMode);
    EXPECT_EQ(Members(), (Names{"alicia", "@carol", "@me"}));

    // Shown again, the changes arrive one by one.
    ASSERT_NO_FATAL_FAILURE(Serve({":dave!d@h JOIN :#zephtal", ":alicia!a@h NICK :ali",
                                   ":irc.example MODE #zephtal -o carol"}));
    EXPECT_EQ(Members(), (Names{"ali", "carol", "dave", "@me"}));
}

TEST_F(ChatViewTest, VoicedMembersShowTheirMarkFromTheNamesListModesAndRefills) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Both marks come from the names reply: "@me" and "+alice".
    ASSERT_NO_FATAL_FAILURE(Join("#zephtal", "@me +alice bob"));
    EXPECT_EQ(Members(), (Names{"+alice", "bob", "@me"}));

    // bob gains voice, then op, and keeps both, so he shows as "@+bob"; alice loses her voice.
    ASSERT_NO_FATAL_FAILURE(
        Serve({":irc.example MODE #zephtal +v bob", ":irc.example MODE #zephtal -v alice",
               ":irc.example MODE #zephtal +o bob"}));
    EXPECT_EQ(Members(), (Names{"alice", "@+bob", "@me"}));

    // Hiding and showing refills from the session, and both marks survive the refill.
    view->SubmitInput("/unuserlist");
    view->SubmitInput("/userlist");
    EXPECT_EQ(Members(), (Names{"alice", "@+bob", "@me"}));
}

TEST_F(ChatViewTest, OpeningAConversationShowsTheMemberListAndClosingOneHidesThePane) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Showing the channel list and then closing the pane leaves it hidden before any conversation
    // exists.
    view->ShowChannelList(true);
    view->UserView()->CloseButton()->click();
    ASSERT_FALSE(view->IsPaneShown());

    // The join opens the pane again, this time in member mode.
    ASSERT_NO_FATAL_FAILURE(Join("#a", "me alice"));
    EXPECT_TRUE(view->IsPaneShown());
    EXPECT_EQ(view->PaneListMode(), CUserView::kMemberMode);
    EXPECT_TRUE(view->UserView()->isVisible());
    EXPECT_EQ(Members(), (Names{"alice", "me"}));
    // This line is written to the log before the part, and the rejoin below reads it back.
    ASSERT_NO_FATAL_FAILURE(Serve({":alice!a@h PRIVMSG #a :before the part"}));

    // Parting the only channel hides the pane, removes the page, clears the caption and removes
    // the box entry.
    ASSERT_NO_FATAL_FAILURE(Serve({":me!u@h PART #a"}));
    EXPECT_FALSE(view->IsPaneShown());
    EXPECT_FALSE(view->UserView()->isVisible());
    EXPECT_EQ(view->ReceiveView()->Transcript("#a"), nullptr);
    EXPECT_TRUE(view->ReceiveView()->Caption()->Text().isEmpty());
    EXPECT_EQ(frame.boxCalls, (std::vector<std::string>{"Add(#a)", "Remove(#a)"}));

    // Back in the same day: the page opens with what the log holds, the pane comes back too.
    frame.boxCalls.clear();
    // Rejoining on the same day fills the page from the log, not from the server.
    ASSERT_NO_FATAL_FAILURE(Join("#a", "me alice"));
    EXPECT_TRUE(Page("#a").contains(QStringLiteral("alice >before the part")));
    EXPECT_EQ(view->PaneListMode(), CUserView::kMemberMode);
    EXPECT_EQ(Members(), (Names{"alice", "me"}));
    EXPECT_EQ(frame.boxCalls, (std::vector<std::string>{"Add(#a)"}));

    // A private conversation someone else starts is marked as such in the channel box, and
    // opens behind the page on screen: that page, its caption and its members stay.
    const QString caption = view->ReceiveView()->Caption()->Text();
    // Its message marks the entry as calling for the user.
    ASSERT_NO_FATAL_FAILURE(Serve({":bob!b@h PRIVMSG me :psst"}));
    // Guards the slice below: end() - 2 needs at least two recorded calls.
    ASSERT_GE(frame.boxCalls.size(), 2U);
    EXPECT_EQ(std::vector<std::string>(frame.boxCalls.end() - 2, frame.boxCalls.end()),
              (std::vector<std::string>{"Add(bob|private|behind)", "Mark(bob|2)"}));
    CTranscriptCtrl* bob = view->ReceiveView()->Transcript("bob");
    ASSERT_NE(bob, nullptr);
    EXPECT_FALSE(bob->isVisible());
    EXPECT_TRUE(bob->Text().contains(QStringLiteral("bob >psst")));
    // The page on screen stays #a: the private page opened behind it.
    EXPECT_EQ(view->ReceiveView()->Current(), view->ReceiveView()->Transcript("#a"));
    EXPECT_TRUE(view->ReceiveView()->Transcript("#a")->isVisible());
    EXPECT_EQ(view->ReceiveView()->Caption()->Text(), caption);
    EXPECT_EQ(Members(), (Names{"alice", "me"}));
    // Activating bob's page clears its mark and then selects its entry, in that order.
    view->ActivateTarget("bob");
    EXPECT_TRUE(bob->isVisible());
    // The pane now lists bob's conversation: bob and me.
    EXPECT_EQ(Members(), (Names{"bob", "me"}));
    EXPECT_EQ(std::vector<std::string>(frame.boxCalls.end() - 2, frame.boxCalls.end()),
              (std::vector<std::string>{"Mark(bob|0)", "Select(bob)"}));

    // Losing the connection keeps every page for the reconnect, their members emptied.
    server.Close();
    ASSERT_TRUE(WaitUntil([&] { return doc->IsReconnectWaiting(); }));
    // Both pages, #a and bob, stay as conversations while the reconnect waits.
    EXPECT_EQ(doc->ConversationCount(), 2U);
    EXPECT_EQ(view->ReceiveView()->Current(), bob);
    EXPECT_TRUE(
        bob->Text().contains(QStringLiteral("サーバとの接続が切れました。再接続を待っています。")));
    // Pages stay, but the member list of the page on screen is emptied.
    EXPECT_EQ(Members(), Names{});

    // The user's disconnect closes every page and empties the box.
    doc->DisconnectAll("");
    ASSERT_TRUE(WaitUntil([&] { return doc->ConversationCount() == 0; }));
    // The last box call is a Remove with an empty name.
    EXPECT_EQ(frame.boxCalls.back(), "Remove()");
    EXPECT_EQ(view->ReceiveView()->Current(), nullptr);
    EXPECT_FALSE(view->IsPaneShown());
}

// No connection is needed: pages opened straight on the view are enough to drive the pane.
TEST_F(ChatViewTest, ClosingAPageThatIsNotShownHidesThePaneToo) {
    view->OpenTargetView("#a", false);
    view->OpenTargetView("#b", false);
    ASSERT_TRUE(view->IsPaneShown());
    // Closing #a, which is not the page shown, still hides the pane, while #b's page stays.
    view->CloseTargetView("#a");
    EXPECT_FALSE(view->IsPaneShown());
    EXPECT_EQ(view->ReceiveView()->Transcript("#a"), nullptr);
    EXPECT_NE(view->ReceiveView()->Transcript("#b"), nullptr);
}

TEST_F(ChatViewTest, PickingAConversationShowsItsPageCaptionAndMembers) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(Join("#a", "me alice"));
    // The 332 topic reply arrives while #a is still current, and later appears in #a's caption.
    ASSERT_NO_FATAL_FAILURE(Serve({":irc.example 332 me #a :hello there"}));
    ASSERT_NO_FATAL_FAILURE(Join("#b", "@me bob"));
    ASSERT_EQ(Members(), (Names{"bob", "@me"}));
    frame.boxCalls.clear();

    // "#A" finds #a, so target lookup here ignores case.
    view->ActivateTarget("#A");
    EXPECT_EQ(view->ReceiveView()->Current(), view->ReceiveView()->Transcript("#a"));
    // The caption joins the name and the topic with " - ".
    EXPECT_EQ(view->ReceiveView()->Caption()->Text(), QStringLiteral("#a - hello there"));
    // Picking a page only selects its box entry; nothing is added or marked.
    EXPECT_EQ(frame.boxCalls, (std::vector<std::string>{"Select(#a)"}));
    EXPECT_EQ(Members(), (Names{"alice", "me"}));

    // With the member list hidden, picking #b shows the pane again in member mode with #b's
    // members.
    view->ShowMemberList(false);
    view->ActivateTarget("#b");
    EXPECT_EQ(view->ReceiveView()->Current(), view->ReceiveView()->Transcript("#b"));
    EXPECT_EQ(view->PaneListMode(), CUserView::kMemberMode);
    EXPECT_EQ(Members(), (Names{"bob", "@me"}));

    // An unknown target changes nothing: #b stays on screen.
    view->ActivateTarget("#nothing");
    EXPECT_EQ(view->ReceiveView()->Current(), view->ReceiveView()->Transcript("#b"));
}

// The server's list fills a window of its own, not the console; the window narrows it by name
// or topic and by a least member count, sorts it, and Enter or a double-click joins through the
// session. A new LIST replaces what it shows.
TEST_F(ChatViewTest, TheChannelListWindowFiltersSortsAndJoins) {
    // Connect registers "me" before the list and MOTD replies are played.
    ASSERT_NO_FATAL_FAILURE(Connect());
    // The scripted server speaks UTF-8 on a JIS connection: the name carries its mark.
    const QString kZatsudan = QStringLiteral("#雑談 (UTF-8)");
    // Joins from the list window need the end of the MOTD to have been seen.
    ASSERT_NO_FATAL_FAILURE(Serve({":irc.example 376 me :End of MOTD"})); // joins need it
    // 321 opens the list, each 322 carries a name, a member count and a topic, and 323 ends it.
    ASSERT_NO_FATAL_FAILURE(
        Serve({":irc.example 321 me Channel :Users  Name",
               ":irc.example 322 me #ruby 12 :\x02Ruby\x0F \x03"
               "04,01の話\x03",
               ":irc.example 322 me #雑談 40 :なんでも Ruby も",
               ":irc.example 322 me #small 2 :小さな部屋", ":irc.example 322 me #Perl 7 :perl",
               ":irc.example 323 me :End of LIST"}));
    // The window shows itself once the list ends, and it is not modal.
    CChannelListWindow* window = view->ChannelListWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isModal());
    QAbstractItemModel* model = window->List()->model();
    // Reads one column of the model the tree shows, row by row, so the results reflect the current
    // sorting and filtering.
    const auto column = [&](int c) {
        QStringList texts;
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, c).data().toString();
        return texts;
    };
    // The default order is by member count, highest first: 40, 12, 7, 2.
    EXPECT_EQ(column(0), (QStringList{kZatsudan, "#ruby", "#Perl", "#small"}))
        << "most members first";
    EXPECT_EQ(column(2).value(1), QStringLiteral("Ruby の話")) << "formatting codes gone";
    // The console gets one summary line with the count and no line per channel.
    EXPECT_TRUE(Console().contains(QStringLiteral("チャンネル一覧：4 件")));
    EXPECT_FALSE(Console().contains(QStringLiteral("小さな部屋"))) << "no line per channel";

    window->List()->sortByColumn(CChannelListWindow::NameColumn, Qt::AscendingOrder);
    EXPECT_EQ(column(0), (QStringList{"#Perl", "#ruby", "#small", kZatsudan}));

    struct Filter {
        const char* text;
        int minimum;
        QStringList shown;
    };
    // Each entry gives the filter text, the least member count and the rows expected. "RUBY"
    // matches #ruby by name and the other channel by its topic. "perl" with 8 shows nothing
    // because #Perl has only 7, so both conditions must hold.
    const Filter filters[] = {
        {"RUBY", 0, {"#ruby", kZatsudan}}, // the name or the topic, any case
        {"", 7, {"#Perl", "#ruby", kZatsudan}},
        {"perl", 8, {}},
        {"部屋", 0, {"#small"}},
        {"", 0, {"#Perl", "#ruby", "#small", kZatsudan}},
    };
    // Settings carry from one entry to the next. The last entry clears both, leaving the rows in
    // name order for the joins below.
    for (const Filter& f : filters) {
        SCOPED_TRACE(f.text);
        window->FilterField()->setText(QString::fromUtf8(f.text));
        window->MinimumUsers()->setValue(f.minimum);
        EXPECT_EQ(column(0), f.shown);
    }

    // Enter on a row, then a double-click on another: each joins through the session.
    QTreeView* list = window->List();
    // In name order, row 2 is #small.
    list->setCurrentIndex(model->index(2, 0));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] {
        // The wait looks for "join #small" in lowercase in what the server received, and prints
        // everything received on failure.
        return server.Received().find("join #small") != std::string::npos;
    })) << server.Received();
    // Row 0 is #Perl; the click selects it and the double-click on the same spot joins it.
    const QRect perl = list->visualRect(model->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, perl.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, perl.center());
    ASSERT_TRUE(WaitUntil([&] {
        return server.Received().find("join #Perl") != std::string::npos;
    })) << server.Received();

    // A new list replaces the one shown.
    ASSERT_NO_FATAL_FAILURE(
        Serve({":irc.example 321 me Channel :Users  Name",
               ":irc.example 322 me #only 1 :", ":irc.example 323 me :End of LIST"}));
    EXPECT_EQ(column(0), (QStringList{"#only"}));
}

TEST_F(ChatViewTest, NothingIsSelectedWhileThePaneIsHidden) {
    // Members and channels are fed straight to the view, with no session behind them.
    view->AddMemberItem("alice", false);
    QTreeView* members = view->UserView()->MemberList();
    // Making row 0 current is enough for the view to report its member as selected.
    members->setCurrentIndex(members->model()->index(0, 0));
    EXPECT_EQ(view->SelectedMember(), "alice");

    view->BeginChannelList();
    view->AddChannelItem("#x", 1, "");
    view->EndChannelList(1, 0);
    QTreeView* channels = view->ChannelListWindow()->List();
    channels->setCurrentIndex(channels->model()->index(0, 0));
    EXPECT_EQ(view->SelectedChannel(), "#x");

    // The channel list window keeps its selection, but the view answers "" while the list is
    // hidden.
    view->ShowChannelList(false);
    ASSERT_EQ(view->ChannelListWindow()->SelectedChannel(), "#x")
        << "the hidden list keeps its selection";
    EXPECT_EQ(view->SelectedChannel(), "");
    // The same holds for members: a hidden member list reports no selection.
    view->ShowMemberList(false);
    EXPECT_EQ(view->SelectedMember(), "");
}

TEST_F(ChatViewTest, PaneButtonsAndMenusReachTheirOwners) {
    view->ShowChannelList(true);
    // The refresh button is found by its label.
    for (QPushButton* button : view->ChannelListWindow()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("更新(&R)"))
            button->click();
    // With no connection, the refresh request comes back as an error line on the console.
    EXPECT_TRUE(Console().contains(QStringLiteral("エラー = サーバに接続されていません。")))
        << "refresh asks the session for the channel list";
    EXPECT_TRUE(view->IsPaneShown());

    // The user menu's and the channel menu's commands, which the session carries out.
    const std::vector<int> menuCommands{32801, 32792, 32791, 32793, 32785,
                                        32784, 32799, 32804, 32805};
    // Triggers every action whose data equals each id, in the list's order. An id with no matching
    // action would leave routed short, and the comparison below would fail.
    for (int id : menuCommands)
        for (QAction* action : view->UserView()->findChildren<QAction*>())
            if (action->data().toInt() == id)
                action->trigger();
    EXPECT_EQ(frame.routed, menuCommands);

    const int focusBefore = frame.focusRequests;
    // The close button hides the pane, clears its mode and hands the focus back to the main
    // window, all without routing a command.
    view->UserView()->CloseButton()->click();
    EXPECT_FALSE(view->IsPaneShown());
    EXPECT_EQ(view->PaneListMode(), 0);
    EXPECT_GT(frame.focusRequests, focusBefore);
    EXPECT_EQ(frame.routed.size(), menuCommands.size()) << "the pane's own buttons stay here";
}

TEST_F(ChatViewTest, TabInTheInputLineCompletesFromTheCurrentChannelsLatestSpeakers) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(Join("#zephtal", "me alice albert bob"));
    // albert speaking makes him the latest speaker, which puts him ahead of alice.
    ASSERT_NO_FATAL_FAILURE(Serve({":albert!a@h PRIVMSG #zephtal :hello"}));
    CInputEdit* input = view->ReceiveView()->Input();
    input->setFocus();
    // "AL" matches albert and alice in any case; the first Tab picks albert and adds ": ".
    input->setText("AL");
    QTest::keyClick(input, Qt::Key_Tab);
    EXPECT_EQ(input->text(), "albert: ") << "the one who spoke comes first";
    // A second Tab moves to the next match, alice.
    QTest::keyClick(input, Qt::Key_Tab);
    EXPECT_EQ(input->text(), "alice: ");
    // Our own nick is never offered, so the text is left as typed.
    input->setText("me");
    QTest::keyClick(input, Qt::Key_Tab);
    EXPECT_EQ(input->text(), "me") << "our own nick is not offered";
    // Tab stays in the input line and does not move the focus.
    EXPECT_TRUE(input->hasFocus());
}

TEST_F(ChatViewTest, TypedLinesGoToTheSessionAndTheFocusToTheInputLine) {
    CInputEdit* input = view->ReceiveView()->Input();
    view->UserView()->MemberList()->setFocus();
    ASSERT_FALSE(input->hasFocus());
    // Tab from the member list moves the focus to the input line.
    QTest::keyClick(view->UserView()->MemberList(), Qt::Key_Tab);
    EXPECT_TRUE(input->hasFocus());

    view->UserView()->MemberList()->setFocus();
    // Focusing the view itself passes the focus on to the input line.
    view->setFocus();
    EXPECT_TRUE(input->hasFocus());

    input->setText(QStringLiteral("/join #x"));
    // Return submits the line to the session. Unconnected, it answers with an error as the last
    // console line, and the input line is emptied.
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(Console().endsWith(QStringLiteral("Zephtalより >エラー = 接続されていません。\n")))
        << Console().toStdString();
    EXPECT_TRUE(input->text().isEmpty());

    input->setText(QStringLiteral("/userlist"));
    // TakeInputText hands back the typed text and empties the field.
    EXPECT_EQ(view->TakeInputText(), "/userlist");
    EXPECT_TRUE(input->text().isEmpty());
}

// ---- Pane sizes ---------------------------------------------------------------------------

class ChatViewLayoutTest : public ::testing::Test {
protected:
    // The sizes are stored before any view is built, so each test's view starts at 150 and 80.
    ChatViewLayoutTest() : settings(dir.path() + QStringLiteral("/Chat.conf")) {
        settings::Set(settings, settings::UserViewWidth, 150);
        settings::Set(settings, settings::ConsoleViewHeight, 80);
    }

    // sizes().value(0) gives 0 if the splitter holds no widgets, instead of failing.
    static int UserWidth(const CChatView& view) { return view.OuterSplitter()->sizes().value(0); }
    static int ConsoleHeight(const CChatView& view) {
        return view.InnerSplitter()->sizes().value(0);
    }

    QTemporaryDir dir;
    CSettingsStore settings;
};

TEST_F(ChatViewLayoutTest, PanesStartAtTheStoredSizesAndKeepThemAsTheWindowGrows) {
    // Built without SetDocument or SetFrame.
    CChatView view(settings); // neither session nor frame: the panes still work
    ShowActive(view, 600, 400);
    // The outer splitter fills the whole view.
    EXPECT_EQ(view.OuterSplitter()->geometry(), view.rect());
    EXPECT_EQ(UserWidth(view), 150);
    EXPECT_EQ(ConsoleHeight(view), 80);
    EXPECT_EQ(view.OuterSplitter()->widget(0), view.UserView());
    EXPECT_EQ(view.InnerSplitter()->widget(0), view.ConsoleView());
    EXPECT_EQ(view.InnerSplitter()->widget(1), view.ReceiveView());
    EXPECT_TRUE(view.IsPaneShown());
    EXPECT_EQ(view.PaneListMode(), CUserView::kMemberMode);

    // Growing the window keeps both stored sizes, so the extra space goes to the page.
    view.resize(900, 700);
    QApplication::processEvents();
    EXPECT_EQ(UserWidth(view), 150);
    EXPECT_EQ(ConsoleHeight(view), 80);

    // Hiding the list and then opening a page shows the pane again.
    view.ShowMemberList(false);
    view.OpenTargetView("#a", false);
    QApplication::processEvents();
    EXPECT_EQ(UserWidth(view), 150) << "the pane comes back at its former width";
}

// Narrowing the window first takes the page down to a width that still holds a line of text,
// then the side pane, which never folds away.
TEST_F(ChatViewLayoutTest, InANarrowWindowThePaneGivesWayAndThePageStaysUsable) {
    CChatView view(settings);
    ShowActive(view, 600, 400);
    ASSERT_EQ(UserWidth(view), 150);
    // The later widths are below the page's 240 plus the pane's 60, so there the checks ask only
    // that both least sizes still hold.
    for (const int width : {500, 420, 360, 330, 300, 200}) {
        SCOPED_TRACE(width);
        view.resize(width, 400);
        QApplication::processEvents();
        const int page = view.InnerSplitter()->width();
        const int pane = view.UserView()->width();
        EXPECT_GE(page, 240);
        EXPECT_GE(view.ReceiveView()->Input()->width(), 200);
        EXPECT_GE(pane, 60);
        // Whenever the pane is under its 150, the page must already be close to its least width.
        if (pane < 150) {
            EXPECT_LE(page, 250) << "the pane gave way while the page had room to spare";
        }
    }
}

// A shorter window takes its height from the console before the page: the page goes below its
// room of eight rows only once the console is down to its least height, and the console gets the
// user's height back when the window grows again (that height is also the one stored).
TEST_F(ChatViewLayoutTest, AShorterWindowTakesTheConsoleDownBeforeThePage) {
    CChatView view(settings);
    ShowActive(view, 600, 560);
    ASSERT_EQ(ConsoleHeight(view), 80);
    // Eight rows of the page are its room; the console gives way first until the page is squeezed
    // below that.
    const int room = view.ReceiveView()->HeightForRows(8);
    const int least = view.ConsoleView()->minimumHeight();
    // The console must be able to shrink below 80, or the checks below would have nothing to test.
    ASSERT_LT(least, 80);
    bool squeezed = false;
    bool atLeast = false;
    // From 540 down to 120 in steps of 20, checking the order in which the two panes give up
    // height.
    for (int height = 540; height >= 120; height -= 20) {
        SCOPED_TRACE(height);
        view.resize(600, height);
        QApplication::processEvents();
        const int console = ConsoleHeight(view);
        const int page = view.ReceiveView()->height();
        EXPECT_LE(console, 80);
        EXPECT_GE(console, least);
        EXPECT_GE(page, view.ReceiveView()->HeightForRows(2)) << "the page never folds away";
        // The page goes below its room only once the console is at its least height.
        if (page < room) {
            EXPECT_EQ(console, least) << "the page gave way while the console had room";
        }
        if (console < 80) {
            EXPECT_TRUE(page >= room || console == least) << "the console shrank for nothing";
        }
        // Both flags must be set by the end, showing the loop reached the console squeeze and the
        // page squeeze, so the checks were not empty.
        squeezed = squeezed || console < 80;
        atLeast = atLeast || (console == least && page < room);
    }
    EXPECT_TRUE(squeezed);
    EXPECT_TRUE(atLeast);

    // Saved while squeezed, the stored height is still the user's 80.
    view.SaveLayout();
    EXPECT_EQ(settings::Get(settings, settings::ConsoleViewHeight), 80)
        << "the user's height, not the squeezed one";
    // Growing back gives the console its 80 again.
    view.resize(600, 560);
    QApplication::processEvents();
    EXPECT_EQ(ConsoleHeight(view), 80);
}

// With no stored width the pane opens wide enough for its captions and for the channel list's
// name and member-count columns beside a scroll bar, in a window of the default size.
TEST(ChatViewDefaultLayoutTest, ThePaneAtItsDefaultWidthShowsItsCaptionsAndColumnsWhole) {
    QTemporaryDir dir;
    // No stored sizes, so the view falls back to its default pane width.
    CSettingsStore settings(dir.path() + QStringLiteral("/Chat.conf"));
    CChatView view(settings);
    ShowActive(view, 600, 400);
    CUserView* pane = view.UserView();
    // Sixty channels are enough to bring up the vertical scroll bar the column check relies on.
    for (int i = 0; i < 60; ++i)
        pane->AddChannel("#" + std::to_string(i), i, "topic");
    for (const int mode : {CUserView::kMemberMode, CUserView::kChannelMode}) {
        pane->SetListMode(mode);
        QApplication::processEvents();
        SCOPED_TRACE(pane->Caption()->Text().toStdString());
        // In each mode the caption shows in full: its shown text equals its whole text.
        EXPECT_EQ(pane->Caption()->ShownText(), pane->Caption()->Text());
    }
    const QTreeView* list = pane->ChannelList();
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    const QHeaderView* header = list->header();
    // Columns 0 and 1 must end inside the viewport, beside the scroll bar.
    for (const int column : {0, 1}) {
        SCOPED_TRACE(column);
        EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column),
                  list->viewport()->width());
    }
    EXPECT_GE(view.InnerSplitter()->width(), 400) << "the page keeps most of the window";
}

TEST_F(ChatViewLayoutTest, SavingStoresTheSizesTheUserLeft) {
    CChatView view(settings);
    ShowActive(view, 600, 400);
    // The view's splitters are set directly, as a user's drag would leave them.
    view.OuterSplitter()->setSizes({170, 1});
    view.InnerSplitter()->setSizes({120, 1});
    // SaveLayout writes the current splitter sizes to the settings store.
    view.SaveLayout();
    EXPECT_EQ(settings::Get(settings, settings::UserViewWidth), 170);
    EXPECT_EQ(settings::Get(settings, settings::ConsoleViewHeight), 120);
}

TEST_F(ChatViewLayoutTest, QuittingWithThePaneHiddenKeepsTheStoredWidth) {
    {
        // The block ends the view's life before the settings are read, with no SaveLayout call.
        CChatView view(settings);
        ShowActive(view, 600, 400);
        // This width is set while the pane is shown, but it is not what ends up stored.
        view.OuterSplitter()->setSizes({200, 1});
        view.ShowMemberList(false);
        view.InnerSplitter()->setSizes({90, 1});
    } // the view stores its layout as it goes
    // The width stays 150 because the pane was hidden at the end. The console height, left while
    // shown, is stored as 90.
    EXPECT_EQ(settings::Get(settings, settings::UserViewWidth), 150);
    EXPECT_EQ(settings::Get(settings, settings::ConsoleViewHeight), 90);
}

TEST(ChatViewFontTest, TheFontReachesThePagesAndTheConsole) {
    QTemporaryDir dir;
    CSettingsStore settings(dir.path() + QStringLiteral("/Chat.conf"));
    CChatView view(settings);
    // No window needs showing: the font reaches both views on this call alone.
    view.SetDisplayFont("IPAGothic", 3, 14);
    const zephtal::DisplayFont expected{QStringLiteral("IPAGothic"), 3, 14};
    // The pages and the console are each expected to hold the same DisplayFont value.
    EXPECT_EQ(view.ReceiveView()->Font(), expected);
    EXPECT_EQ(view.ConsoleView()->Font(), expected);
}

} // namespace
