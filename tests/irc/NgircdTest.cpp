// The protocol client against a real IRC server (Debian's ngircd on loopback), with a second,
// raw connection as the other channel member: registration, Japanese channel messages in both
// directions as ISO-2022-JP on the wire, a channel of JIS and UTF-8 members, and the quit
// reason.
#include "irc/IrcClient.h"

#include "platform/Utf8.h"
#include "support/EventLoop.h"
#include "support/FakeIrcServer.h"
#include "support/IconvOracle.h"
#include "support/Ngircd.h"
#include "support/RecordingSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::Delivery;
using testsupport::WaitUntil;

using testsupport::Containing;
using testsupport::kWaitMs;
using testsupport::NgircdProcess;
using testsupport::RawPeer;
const std::string kChannel = "#test";
const std::string kNick = "zephtal";

class NgircdTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string failure = m_server.Start();
        ASSERT_TRUE(failure.empty()) << failure;
        m_client = std::make_unique<CIrcClient>(&m_session, &m_session);
    }

    void TearDown() override {
        m_client.reset();
        // The client's socket goes with deleteLater: let it go before the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_server.Stop();
    }

    std::string Diagnostics() {
        std::string text = "\n--- ngircd output:\n" + m_server.Log() + "--- bob received:\n" +
                           m_bob.Transcript() + "--- alerts:\n";
        for (const std::string& alert : m_session.alerts)
            text += alert + "\n";
        return text;
    }

    // pauseMs < 0 keeps the client's own registration pause.
    void ConnectClient(int pauseMs) {
        m_client->SetServer("127.0.0.1", m_server.Port());
        m_client->SetUser(kNick, kNick);
        if (pauseMs >= 0)
            m_client->SetRegistrationPause(pauseMs);
        ASSERT_TRUE(m_client->Connect());
        ASSERT_TRUE(WaitUntil([this] { return m_client->IsConnected(); }, kWaitMs))
            << Diagnostics();
    }

    const Delivery* Find(const std::function<bool(const Delivery&)>& match) const {
        for (const Delivery& d : m_session.deliveries)
            if (match(d))
                return &d;
        return nullptr;
    }

    std::size_t CountChannelMessages() const {
        std::size_t n = 0;
        for (const Delivery& d : m_session.deliveries)
            n += d.where == Delivery::ChannelEvent && d.record.type == msgPrivmsg;
        return n;
    }

    // The client and bob both in #test, the client's conversation registered.
    void JoinClientAndBob() {
        ASSERT_NO_FATAL_FAILURE(ConnectClient(0));
        ASSERT_TRUE(m_client->Join(kChannel));
        ASSERT_TRUE(WaitUntil(
            [this] {
                return Find([](const Delivery& d) {
                    return d.where == Delivery::Event && d.record.type == msgOpenChannel &&
                           d.record.channel == kChannel;
                });
            },
            kWaitMs))
            << Diagnostics();
        m_client->RegisterChannel(&m_conversation);

        ASSERT_TRUE(m_bob.Connect(m_server.Port())) << Diagnostics();
        m_bob.Send("NICK bob\r\nUSER bob 0 * :Bob\r\n");
        ASSERT_TRUE(m_bob.TakeLine(Containing(" 001 bob "))) << Diagnostics();
        m_bob.Send("JOIN " + kChannel + "\r\n");
        ASSERT_TRUE(m_bob.TakeLine(Containing(" 366 bob " + kChannel + " "))) << Diagnostics();
        // Bob's join reaches the client's conversation.
        ASSERT_TRUE(WaitUntil(
            [this] {
                return Find([](const Delivery& d) {
                    return d.where == Delivery::ChannelEvent && d.conversation == kChannel &&
                           d.record.type == msgJoin && d.record.nick == "bob";
                });
            },
            kWaitMs))
            << Diagnostics();
    }

    NgircdProcess m_server;
    testsupport::RecordingSession m_session;
    testsupport::RecordingConversation m_conversation{&m_session, kChannel};
    RawPeer m_bob;
    std::unique_ptr<CIrcClient> m_client;
};

// Registration with the client's own pause between NICK and USER, and the server's record of
// the user as the client's USER line gave it.
TEST_F(NgircdTest, RegistersWithTheDefaultPause) {
    QElapsedTimer timer;
    timer.start();
    ASSERT_NO_FATAL_FAILURE(ConnectClient(-1));
    // Registration completes only once the user line, sent after the full pause, is in.
    EXPECT_GE(timer.elapsed(), CIrcClient::kRegistrationPauseMs);
    EXPECT_FALSE(m_client->IsNickInUse());

    m_client->Whois(kNick);
    const Delivery* reply = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            reply = Find([](const Delivery& d) {
                return d.where == Delivery::Reply && d.record.replyCode == 311;
            });
            return reply != nullptr;
        },
        kWaitMs))
        << Diagnostics();
    const CIrcMessage& whois = reply->record;
    EXPECT_EQ(whois.targetNick, kNick);
    // Without ident, ngircd marks the user name with "~".
    EXPECT_EQ(whois.userName, "~" + kNick);
    EXPECT_EQ(whois.text, kNick + " " + kNick); // the real name
    EXPECT_TRUE(m_session.alerts.empty());
}

// Each text crosses the server both ways: bob's ISO-2022-JP arrives at the client's
// conversation as UTF-8, and the client's text reaches bob as exactly the
// ISO-2022-JP iconv makes of it.
TEST_F(NgircdTest, JapaneseChannelMessagesCrossAsIso2022Jp) {
    ASSERT_NO_FATAL_FAILURE(JoinClientAndBob());

    const char* const texts[] = {
        "日本語のテストです。",
        // Shift_JIS second bytes 0x5C ("\") in 表, ソ and 能.
        "表示・ソフト・能力",
        "IRC で「こんにちは」と言う！ OK?",
        "ＡＢＣ１２３（全角）：ｘｙｚ、カタカナー",
        "会議は 12:30 から #test で",
    };
    for (const char* utf8 : texts) {
        SCOPED_TRACE(utf8);
        const std::optional<std::string> jis = testsupport::Iconv("ISO-2022-JP", "UTF-8", utf8);
        const std::optional<std::string> sjis = std::string(utf8); // the program's own text
        ASSERT_TRUE(jis && sjis);

        const std::size_t before = CountChannelMessages();
        m_bob.Send("PRIVMSG " + kChannel + " :" + *jis + "\r\n");
        ASSERT_TRUE(WaitUntil([&] { return CountChannelMessages() > before; }, kWaitMs))
            << Diagnostics();
        const Delivery& received = *m_session.Last(Delivery::ChannelEvent);
        EXPECT_EQ(received.conversation, kChannel);
        EXPECT_EQ(received.record.type, msgPrivmsg);
        EXPECT_EQ(received.record.channel, kChannel);
        EXPECT_EQ(received.record.nick, "bob");
        EXPECT_EQ(received.record.text, *sjis);

        EXPECT_GT(m_client->SendMessage(kChannel, *sjis), 0);
        const std::optional<std::string> line = m_bob.TakeLine(Containing(" PRIVMSG "));
        ASSERT_TRUE(line) << Diagnostics();
        EXPECT_EQ(line->rfind(":" + kNick + "!", 0), 0u) << *line;
        const std::size_t command = line->find(" PRIVMSG ");
        EXPECT_EQ(line->substr(command), " PRIVMSG " + kChannel + " :" + *jis + "\r\n");
    }
    EXPECT_TRUE(m_session.alerts.empty());
}

TEST_F(NgircdTest, QuitReasonReachesTheChannel) {
    ASSERT_NO_FATAL_FAILURE(JoinClientAndBob());

    ASSERT_TRUE(m_client->Disconnect("bye"));
    EXPECT_FALSE(m_client->IsConnected());
    const std::optional<std::string> line = m_bob.TakeLine(Containing(" QUIT "));
    ASSERT_TRUE(line) << Diagnostics();
    EXPECT_EQ(line->rfind(":" + kNick + "!", 0), 0u) << *line;
    // ngircd puts a user's own reason in quotes.
    EXPECT_EQ(line->substr(line->find(" QUIT ")), " QUIT :\"bye\"\r\n");
}

// A keyed channel: refused without its key, joined with it; the reason for leaving reaches the
// other member in Japanese.
TEST_F(NgircdTest, KeyedJoinAndPartReason) {
    ASSERT_NO_FATAL_FAILURE(ConnectClient(0));
    ASSERT_TRUE(m_bob.Connect(m_server.Port())) << Diagnostics();
    m_bob.Send("NICK bob\r\nUSER bob 0 * :Bob\r\nJOIN #key\r\nMODE #key +k secret\r\n");
    ASSERT_TRUE(m_bob.TakeLine(Containing(" MODE #key +k"))) << Diagnostics();

    const auto refused = [this] {
        return Find([](const Delivery& d) {
            return d.where == Delivery::Error && d.record.errorCode == 475;
        });
    };
    const auto opened = [this] {
        return Find([](const Delivery& d) {
            return d.where == Delivery::Event && d.record.type == msgOpenChannel &&
                   d.record.channel == "#key";
        });
    };
    ASSERT_TRUE(m_client->Join("#key"));
    ASSERT_TRUE(WaitUntil([&] { return refused() != nullptr; }, kWaitMs)) << Diagnostics();
    EXPECT_EQ(refused()->record.params, std::vector<std::string>{"#key"});
    EXPECT_EQ(opened(), nullptr);

    ASSERT_TRUE(m_client->Join("#key", "secret"));
    ASSERT_TRUE(WaitUntil([&] { return opened() != nullptr; }, kWaitMs)) << Diagnostics();
    ASSERT_TRUE(m_bob.TakeLine(Containing(" JOIN :#key"))) << Diagnostics();

    testsupport::RecordingConversation key(&m_session, "#key");
    m_client->RegisterChannel(&key);
    ASSERT_TRUE(m_client->Part("#key", std::string("また明日")));
    const std::optional<std::string> part = m_bob.TakeLine(Containing(" PART #key"));
    ASSERT_TRUE(part) << Diagnostics();
    EXPECT_EQ(part->substr(part->find(" PART ")),
              " PART #key :" +
                  testsupport::Iconv("ISO-2022-JP", "UTF-8", "また明日").value_or("?") + "\r\n");
    m_client->UnregisterChannel(&key);
}

// A channel where one member talks JIS and another UTF-8: each of their lines reaches the client
// as written, and the client's own line reaches both in the encoding it sends in.
class NgircdMixedChannel : public NgircdTest,
                           public ::testing::WithParamInterface<zephtal::WireEncoding> {
protected:
    RawPeer m_carol;
};

TEST_P(NgircdMixedChannel, BothMembersAreReadAndOurLineGoesOutInOurEncoding) {
    m_client->SetSendEncoding(GetParam());
    ASSERT_NO_FATAL_FAILURE(JoinClientAndBob());
    ASSERT_TRUE(m_carol.Connect(m_server.Port())) << Diagnostics();
    m_carol.Send("NICK carol\r\nUSER carol 0 * :Carol\r\nJOIN " + kChannel + "\r\n");
    ASSERT_TRUE(m_carol.TakeLine(Containing(" 366 carol " + kChannel + " "))) << Diagnostics();

    struct Said {
        RawPeer* peer;
        std::string nick;
        std::string wire; // the text as the peer sends it
        std::string text; // as the client should read it
    };
    const Said said[] = {
        // Shift_JIS second bytes 0x5C in 表 and ソ.
        {&m_bob, "bob", testsupport::Iconv("ISO-2022-JP", "UTF-8", "表示・ソフト").value_or(""),
         "表示・ソフト"},
        {&m_carol, "carol", "表示・ソフト①ⅰ", "表示・ソフト①ⅰ"},
        // What code page 932 has no place for reads as it was written.
        {&m_carol, "carol", "絵文字😀です", "絵文字😀です"},
        {&m_carol, "carol", "café, 한국어, 𠮷野家", "café, 한국어, 𠮷野家"},
        {&m_bob, "bob", "plain ASCII", "plain ASCII"},
    };
    for (const Said& s : said) {
        SCOPED_TRACE(s.nick + ": " + s.wire);
        ASSERT_FALSE(s.wire.empty());
        const std::size_t before = CountChannelMessages();
        s.peer->Send("PRIVMSG " + kChannel + " :" + s.wire + "\r\n");
        ASSERT_TRUE(WaitUntil([&] { return CountChannelMessages() > before; }, kWaitMs))
            << Diagnostics();
        const Delivery& received = *m_session.Last(Delivery::ChannelEvent);
        EXPECT_EQ(received.record.nick, s.nick);
        EXPECT_EQ(received.record.text, s.text);
    }

    // JIS X 0208 has neither NEC's ① nor IBM's ⅰ: in JIS each is the geta, and the user is told.
    const bool utf8 = GetParam() == zephtal::WireEncoding::Utf8;
    const std::string ours = utf8 ? "あ①ⅰ表" : "\x1b$B\x24\x22\x22\x2e\x22\x2e\x49\x3d\x1b(B";
    EXPECT_GT(m_client->SendMessage(kChannel, "あ①ⅰ表"), 0);
    for (RawPeer* peer : {&m_bob, &m_carol}) {
        const std::optional<std::string> line = peer->TakeLine(Containing(":" + kNick + "!"));
        ASSERT_TRUE(line) << Diagnostics();
        EXPECT_EQ(line->substr(line->find(" PRIVMSG ")),
                  " PRIVMSG " + kChannel + " :" + ours + "\r\n");
    }
    // What is shown as ours is what went out.
    EXPECT_EQ(m_session.Last(Delivery::Event)->record.text, utf8 ? "あ①ⅰ表" : "あ〓〓表");
    EXPECT_EQ(m_session.Count(Delivery::Note), utf8 ? 0u : 1u);
    EXPECT_TRUE(m_session.alerts.empty());
}

// A channel named in UTF-8 is answered in its own bytes in either encoding, even where JIS has
// no place for its name: the other member reads our line in #café, not in a #caf〓 of its own.
TEST_P(NgircdMixedChannel, AChannelNameJisCannotWriteIsAnsweredInItsBytes) {
    const std::string cafe = "#café";
    m_client->SetSendEncoding(GetParam());
    ASSERT_NO_FATAL_FAILURE(ConnectClient(0));
    ASSERT_TRUE(m_carol.Connect(m_server.Port())) << Diagnostics();
    m_carol.Send("NICK carol\r\nUSER carol 0 * :Carol\r\nJOIN " + cafe + "\r\n");
    ASSERT_TRUE(m_carol.TakeLine(Containing(" 366 carol " + cafe + " "))) << Diagnostics();

    ASSERT_TRUE(m_client->Join(cafe));
    ASSERT_TRUE(m_carol.TakeLine(Containing(":" + kNick + "!"))) << Diagnostics();
    const bool utf8 = GetParam() == zephtal::WireEncoding::Utf8;
    const std::string name = utf8 ? cafe : cafe + " (UTF-8)";
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Find([&](const Delivery& d) {
                return d.where == Delivery::Event && d.record.type == msgOpenChannel &&
                       d.record.channel == name;
            });
        },
        kWaitMs))
        << Diagnostics();
    EXPECT_GT(m_client->SendMessage(name, "bonjour"), 0);
    const std::optional<std::string> line = m_carol.TakeLine(Containing(" PRIVMSG "));
    ASSERT_TRUE(line) << Diagnostics();
    EXPECT_EQ(line->substr(line->find(" PRIVMSG ")), " PRIVMSG " + cafe + " :bonjour\r\n");
}

INSTANTIATE_TEST_SUITE_P(Ngircd, NgircdMixedChannel,
                         ::testing::Values(zephtal::WireEncoding::Jis, zephtal::WireEncoding::Utf8),
                         [](const auto& info) {
                             return info.param == zephtal::WireEncoding::Utf8 ? "SendingUtf8"
                                                                              : "SendingJis";
                         });

// Long texts through the real server, in each send encoding: every piece the client sends reaches
// the other member as it was sent, so what arrives put together is the whole text, and a topic or
// a reason cut to fit arrives as cut, closed and readable, never cut again by the server.
class NgircdLongText : public NgircdTest,
                       public ::testing::WithParamInterface<zephtal::WireEncoding> {
protected:
    // The text of the last parameter of a received line.
    static std::string Trailing(const std::string& line) {
        const std::size_t colon = line.find(" :");
        return colon == std::string::npos ? std::string()
                                          : line.substr(colon + 2, line.size() - colon - 4);
    }

    // The wire text read back as UTF-8; nothing when it is not whole text of the encoding.
    std::optional<std::string> Read(const std::string& wire) const {
        if (GetParam() == zephtal::WireEncoding::Utf8)
            return testsupport::Iconv("UTF-8", "UTF-8", wire);
        // A piece that opened a JIS run must close it itself.
        if (wire.find("\x1b$B") != std::string::npos && wire.rfind("\x1b(B") < wire.rfind("\x1b$B"))
            return std::nullopt;
        return testsupport::Iconv("UTF-8", "ISO-2022-JP", wire);
    }

    // Bob's lines matching until the texts they carry make up `expected`, read back.
    std::string ReceiveWhole(const std::string& command, const std::string& expected,
                             std::size_t* lines) {
        std::string received;
        *lines = 0;
        while (received.size() < expected.size()) {
            const std::optional<std::string> line = m_bob.TakeLine(Containing(command));
            if (!line)
                break;
            EXPECT_LE(line->size(), 512u) << *line;
            ++*lines;
            const std::optional<std::string> text = Read(Trailing(*line));
            EXPECT_TRUE(text) << "a piece cut inside a character or left open: " << *line;
            received += text.value_or("");
        }
        return received;
    }

    static std::string Japanese300() {
        std::string utf8;
        for (int i = 0; i < 20; ++i)
            utf8 += "日本語の長いメッセージ、表示ソフト";
        // Twenty times fifteen characters.
        return utf8;
    }

    std::size_t WireBytes(const std::string& utf8) const {
        if (GetParam() == zephtal::WireEncoding::Utf8)
            return utf8.size();
        return testsupport::Iconv("ISO-2022-JP", "UTF-8", utf8).value_or("").size();
    }
};

TEST_P(NgircdLongText, MessagesAndActionsArriveWhole) {
    m_client->SetSendEncoding(GetParam());
    ASSERT_NO_FATAL_FAILURE(JoinClientAndBob());
    const std::string utf8 = Japanese300();
    const std::string sjis = std::string(utf8);

    const std::size_t shownBefore = m_session.deliveries.size();
    ASSERT_GT(m_client->SendMessage(kChannel, sjis), 0);
    std::size_t lines = 0;
    EXPECT_EQ(ReceiveWhole(" PRIVMSG " + kChannel + " :", utf8, &lines), utf8) << Diagnostics();
    EXPECT_GE(lines, 2u);
    // The page was given each piece as it went out: together the text, no more.
    std::string shown;
    for (std::size_t i = shownBefore; i < m_session.deliveries.size(); ++i)
        if (m_session.deliveries[i].where == Delivery::Event &&
            m_session.deliveries[i].record.type == msgPrivmsg)
            shown += m_session.deliveries[i].record.text;
    EXPECT_EQ(shown, sjis);

    ASSERT_GT(m_client->SendAction(kChannel, sjis), 0);
    std::string acted;
    while (acted.size() < utf8.size()) {
        const std::optional<std::string> line = m_bob.TakeLine(Containing("\x01"
                                                                          "ACTION "));
        ASSERT_TRUE(line) << Diagnostics();
        const std::string framed = Trailing(*line);
        ASSERT_EQ(framed.rfind("\x01"
                               "ACTION ",
                               0),
                  0u)
            << framed;
        ASSERT_EQ(framed.back(), '\x01') << "the framing cut off: " << framed;
        acted += Read(framed.substr(8, framed.size() - 9)).value_or("?");
    }
    EXPECT_EQ(acted, utf8);
    EXPECT_TRUE(m_session.alerts.empty());
}

// Before the server has shown our prefix (no channel joined), the worst case its 005 allows
// still gets a private message through whole.
TEST_P(NgircdLongText, PrivateMessageBeforeAnyJoinArrivesWhole) {
    m_client->SetSendEncoding(GetParam());
    ASSERT_NO_FATAL_FAILURE(ConnectClient(0));
    EXPECT_FALSE(m_client->LineBudget().IsKnown());
    ASSERT_TRUE(m_bob.Connect(m_server.Port())) << Diagnostics();
    m_bob.Send("NICK bob\r\nUSER bob 0 * :Bob\r\n");
    ASSERT_TRUE(m_bob.TakeLine(Containing(" 001 bob "))) << Diagnostics();

    const std::string utf8 = Japanese300();
    ASSERT_GT(m_client->SendMessage("bob", std::string(utf8)), 0);
    std::size_t lines = 0;
    EXPECT_EQ(ReceiveWhole(" PRIVMSG bob :", utf8, &lines), utf8) << Diagnostics();
}

// ngircd announces TOPICLEN=490 and KICKLEN=400: a longer topic or reason goes out cut at a
// character to that, and arrives so.
TEST_P(NgircdLongText, TopicAndPartReasonArriveAsCut) {
    m_client->SetSendEncoding(GetParam());
    ASSERT_NO_FATAL_FAILURE(JoinClientAndBob());
    ASSERT_TRUE(m_client->LineBudget().TopicLength());
    ASSERT_TRUE(m_client->LineBudget().KickLength());
    const std::string utf8 = Japanese300();
    // ours: the command as the client writes it before the text.
    const auto check = [&](const std::string& command, const std::string& ours, int type) {
        const CMessageSplitter::Limits limits = m_client->RelayLimits(type);
        const std::optional<std::string> line = m_bob.TakeLine(Containing(command));
        ASSERT_TRUE(line) << Diagnostics();
        const std::string wire = Trailing(*line);
        EXPECT_LE(wire.size(), limits.text);
        EXPECT_LE(ours.size() + wire.size() + 2, limits.line);
        const std::optional<std::string> text = Read(wire);
        ASSERT_TRUE(text) << "cut inside a character or left open: " << *line;
        ASSERT_FALSE(text->empty());
        EXPECT_EQ(utf8.substr(0, text->size()), *text);
        // No shorter than the limits made it: one more character would not have fitted.
        const std::size_t longer = WireBytes(utf8.substr(0, text->size() + 3)); // 3 bytes each
        EXPECT_TRUE(longer > limits.text || ours.size() + longer + 2 > limits.line) << longer;
    };

    m_client->SetTopic(kChannel, std::string(utf8));
    check(" TOPIC " + kChannel + " :", "topic " + kChannel + " :", msgTopic);
    ASSERT_TRUE(m_client->Part(kChannel, std::string(utf8)));
    check(" PART " + kChannel + " :", "part " + kChannel + " :", msgPart);
}

INSTANTIATE_TEST_SUITE_P(Ngircd, NgircdLongText,
                         ::testing::Values(zephtal::WireEncoding::Jis, zephtal::WireEncoding::Utf8),
                         [](const auto& info) {
                             return info.param == zephtal::WireEncoding::Utf8 ? "Utf8" : "Jis";
                         });

} // namespace
