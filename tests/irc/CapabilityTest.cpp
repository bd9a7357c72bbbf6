// IRCv3 on the client's side: message tags as read, capability negotiation, SASL, echo-message
// and batches, against a scripted server in process. The real servers (InspIRCd with Atheme,
// ZNC) have tests of their own.
#include "irc/IrcClient.h"

#include "platform/ComponentLoader.h"
#include "support/InProcessTransport.h"
#include "support/RecordingSession.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::Delivery;
using testsupport::InProcessServer;
using testsupport::RecordingConversation;
using testsupport::RecordingSession;

namespace {

// ---- Tags -----------------------------------------------------------------------------------

TEST(MessageTags, AreReadUnescapedAndLeaveTheMessageAsItWas) {
    // Each case holds a tagged line, the tags Parse should keep in order after unescaping, and the
    // server time in milliseconds, 0 when none is usable; the 1970 case shows the unit, one second
    // giving 1000.
    struct Case {
        const char* line;
        std::vector<std::pair<std::string, std::string>> tags;
        std::int64_t serverTime;
    };
    const Case cases[] = {
        {"@time=2026-12-14T01:02:03.456Z :bob!u@h PRIVMSG #c :hi",
         {{"time", "2026-12-14T01:02:03.456Z"}},
         1797210123456},
        {"@a=x\\:y\\sz\\\\w\\r\\n\\q;b;c= :bob!u@h PRIVMSG #c :hi",
         {{"a", "x;y z\\w\r\nq"}, {"b", ""}, {"c", ""}},
         0},
        // A key twice: the last value holds. A lone backslash at the end goes.
        {"@k=1;k=2;e=end\\ :bob!u@h PRIVMSG #c :hi", {{"k", "2"}, {"e", "end"}}, 0},
        // Client-only tags keep their "+"; an empty key is no tag.
        {"@+typing=active;;=v :bob!u@h PRIVMSG #c :hi", {{"+typing", "active"}}, 0},
        // Times that are not the tag's format are no time.
        {"@time=2026-12-14x01:02:03Z :bob!u@h PRIVMSG #c :hi",
         {{"time", "2026-12-14x01:02:03Z"}},
         0},
        {"@time=2026-13-14T01:02:03Z :bob!u@h PRIVMSG #c :hi",
         {{"time", "2026-13-14T01:02:03Z"}},
         0},
        {"@time=1970-01-01T00:00:01Z :bob!u@h PRIVMSG #c :hi",
         {{"time", "1970-01-01T00:00:01Z"}},
         1000},
    };
    // Every case ends in the same message, so whatever the tags hold, the parts after them must
    // come out the same.
    for (const Case& c : cases) {
        CIrcMessage m;
        m.rawLine = c.line;
        m.Parse();
        EXPECT_EQ(m.tags, c.tags) << c.line;
        EXPECT_EQ(m.serverTime, c.serverTime) << c.line;
        EXPECT_EQ(m.type, msgPrivmsg) << c.line;
        EXPECT_EQ(m.nick, "bob") << c.line;
        EXPECT_EQ(m.channel, "#c") << c.line;
        EXPECT_EQ(m.text, "hi") << c.line;
        // Parse strips the tag section and its space from rawLine, so later readers of the raw
        // line never see tags.
        EXPECT_EQ(m.rawLine, ":bob!u@h PRIVMSG #c :hi") << c.line;
    }
}

TEST(MessageTags, AreReadNoFurtherThanAServerMaySend) {
    // One tag whose value runs past the limit, then one that lies wholly beyond it.
    const std::string value(kMaxTagBytes + 100, 'v');
    CIrcMessage m;
    m.rawLine = "@long=" + value + ";late=1 :bob!u@h PRIVMSG #c :hi";
    m.Parse();
    ASSERT_EQ(m.tags.size(), 1u);
    // The kept value is the limit less the 5 bytes of long=, so the limit counts from just after
    // the @, and late, lying wholly past it, is dropped.
    EXPECT_EQ(m.tags[0].second.size(), kMaxTagBytes - 5);
    EXPECT_EQ(m.Tag("late"), nullptr);
    // The message after the oversized tags still parses.
    EXPECT_EQ(m.text, "hi");
}

// ---- Negotiation, SASL, echo, batches -------------------------------------------------------

class Capabilities : public ::testing::Test {
protected:
    void SetUp() override {
        client.SetServer(server.Host(), server.Port());
        client.SetUser("user", "me");
        // With no pause, the user line follows the nick line at once, which the three-line check
        // in Open relies on.
        client.SetRegistrationPause(0);
        client.SetPacing({50, 0});
    }

    // Connects and waits for CAP LS, NICK and USER.
    void Open() {
        ASSERT_TRUE(client.Connect());
        ASSERT_TRUE(server.Accept());
        // mark + 3 waits for three lines past whatever earlier connections left, since tests that
        // reconnect move mark forward first.
        ASSERT_TRUE(server.WaitForLines(mark + 3));
        // CAP LS 302 goes out before nick and user, so negotiation begins before registration.
        ASSERT_EQ(Taken(), (std::vector<std::string>{"CAP LS 302\r\n", "nick me\r\n",
                                                     "user user * * :user user\r\n"}));
    }

    // Opens and agrees on what the server offers, as far as CAP END.
    void Negotiate(const std::string& offer, const std::string& ack) {
        Open();
        server.Send(":srv CAP * LS :" + offer + "\r\n");
        // The client's CAP REQ is taken and discarded, so the caller's next Taken starts with what
        // follows the ACK: CAP END, or AUTHENTICATE when SASL was set.
        Taken();
        server.Send(":srv CAP * ACK :" + ack + "\r\n");
    }

    void Welcome() {
        server.Send(":srv 001 me :Welcome\r\n:srv 376 me :End of MOTD\r\n");
        // The 001 and 376 pair ends registration, after which the client counts as connected.
        ASSERT_TRUE(client.IsConnected());
    }

    std::vector<std::string> Taken() {
        std::vector<std::string> lines;
        // Lines are taken from mark on and mark moves past them, so each call returns only what
        // the client sent since the previous call.
        for (; mark < server.Lines().size(); ++mark)
            lines.push_back(server.Lines()[mark].bytes);
        return lines;
    }

    const ConnectionError* Refusal() const {
        // The last connection error the session heard, or null if none came.
        const Delivery* d = session.Last(Delivery::Connection);
        return d ? &d->connection : nullptr;
    }

    InProcessServer server;
    RecordingSession session;
    // The client runs over the in-process server's transport factory; the checks made straight
    // after server.Send rely on the client having handled the line by then.
    CIrcClient client{&session, &session, CComponentLoader::Program(), server.Factory()};
    // Index of the first line the server got that Taken has not yet returned.
    std::size_t mark = 0;
};

TEST_F(Capabilities, AreAskedForAmongWhatIsOfferedOverSeveralLinesThenEnded) {
    Open();
    server.Send(":srv CAP * LS * :multi-prefix sasl=PLAIN,EXTERNAL vendor/thing\r\n");
    EXPECT_TRUE(Taken().empty()) << "the list goes on";
    server.Send(":srv CAP * LS :server-time echo-message=x draft/other\r\n");
    // The request comes only after the final LS line, names only capabilities the client knows, in
    // alphabetical rather than offered order, takes echo-message=x by its name alone, and leaves
    // out sasl, since no login was set.
    EXPECT_EQ(Taken(),
              (std::vector<std::string>{"CAP REQ :echo-message multi-prefix server-time\r\n"}));

    // A server cannot switch on what we did not ask for.
    server.Send(":srv CAP * ACK :echo-message server-time vendor/thing\r\n");
    EXPECT_EQ(Taken(), (std::vector<std::string>{"CAP END\r\n"}));
    EXPECT_TRUE(client.HasCapability("echo-message"));
    EXPECT_TRUE(client.HasCapability("server-time"));
    EXPECT_FALSE(client.HasCapability("multi-prefix"));
    // multi-prefix was asked for but not acknowledged, and vendor/thing acknowledged but never
    // asked for: neither counts.
    EXPECT_FALSE(client.HasCapability("vendor/thing"));
    Welcome();

    // cap-notify: what comes later is taken, what goes is dropped; SASL is for registration.
    server.Send(":srv CAP me NEW :away-notify sasl\r\n");
    // Of the two new capabilities only away-notify is asked for.
    EXPECT_EQ(Taken(), (std::vector<std::string>{"CAP REQ :away-notify\r\n"}));
    server.Send(":srv CAP me ACK :away-notify\r\n");
    EXPECT_TRUE(client.HasCapability("away-notify"));
    EXPECT_TRUE(Taken().empty()) << "no second CAP END";
    server.Send(":srv CAP me DEL :server-time\r\n");
    // DEL withdraws a capability already held.
    EXPECT_FALSE(client.HasCapability("server-time"));

    // A list asked for by hand changes nothing.
    server.Send(":srv CAP me LS :chghost invite-notify\r\n");
    EXPECT_TRUE(Taken().empty());
    // The unprompted list is handled silently: nothing is shown as a raw line or an error.
    EXPECT_EQ(session.Count(Delivery::RawLine) + session.Count(Delivery::Error), 0u);
}

TEST_F(Capabilities, AServerWithoutCapRegistersAsBeforeAndSaysNothingOfIt) {
    for (const char* refusal :
         {":srv 421 me CAP :Unknown command\r\n", ":srv 451 * :You have not registered\r\n"}) {
        session.deliveries.clear();
        Open();
        server.Send(refusal);
        Welcome();
        EXPECT_EQ(session.Count(Delivery::Error), 0u) << refusal;
        // A server that refused CAP leaves no capabilities recorded.
        EXPECT_TRUE(client.Capabilities().empty());
        client.Disconnect();
        // Skip this connection's lines, so the next Open's three-line check sees only the new
        // connection.
        mark = server.Lines().size();
    }
}

TEST_F(Capabilities, AHostileListIsBoundedAndStillEnds) {
    Open();
    // Continuation lines that never end, each offering many names: negotiation goes on anyway.
    for (int line = 0; line < 100; ++line) {
        std::string list;
        for (int i = 0; i < 50; ++i)
            list += "x" + std::to_string(line) + "-" + std::to_string(i) + " ";
        // Every line also offers server-time, so it is on offer wherever the client's bound on the
        // list stops reading.
        server.Send(":srv CAP * LS * :" + list + "server-time\r\n");
    }
    EXPECT_EQ(Taken(), (std::vector<std::string>{"CAP REQ :server-time\r\n"}))
        << "asked once, after the bound, and the later lines ignored";
    server.Send(":srv CAP * ACK :server-time\r\n");
    // Negotiation still ends normally after the hostile list.
    EXPECT_EQ(Taken(), (std::vector<std::string>{"CAP END\r\n"}));
}

// One SASL setup the client must refuse before any AUTHENTICATE: plainWithoutTls permits PLAIN
// over an unencrypted link, an empty ack makes the server NAK the offer, and refusal is the error
// number expected.
struct SaslCase {
    const char* name;
    IrcSaslOptions::Mechanism mechanism;
    bool plainWithoutTls;
    const char* offer;
    const char* ack;
    int refusal;
};

TEST_F(Capabilities, SaslIsRefusedWhereItCannotBeHadAndNoPasswordGoesOut) {
    const SaslCase cases[] = {
        {"PLAIN over a plain link", IrcSaslOptions::Mechanism::Plain, false, "sasl", "sasl",
         kErrorSaslNeedsTls},
        {"no SASL offered", IrcSaslOptions::Mechanism::Plain, true, "server-time", "server-time",
         kErrorSaslUnavailable},
        {"mechanism not listed", IrcSaslOptions::Mechanism::External, false, "sasl=PLAIN", "sasl",
         kErrorSaslUnavailable},
        {"SASL refused", IrcSaslOptions::Mechanism::Plain, true, "sasl", "", kErrorSaslUnavailable},
    };
    for (const SaslCase& c : cases) {
        SCOPED_TRACE(c.name);
        session.deliveries.clear();
        // The same account and password serve every case; only the mechanism and the plain-link
        // permission change.
        client.SetSasl({c.mechanism, "acc", "pw", c.plainWithoutTls});
        Open();
        server.Send(std::string(":srv CAP * LS :") + c.offer + "\r\n");
        // With an empty ack, the server sends NAK, echoing the offer as the refused list.
        server.Send(std::string(":srv CAP * ") + (*c.ack ? "ACK :" : "NAK :") +
                    (*c.ack ? c.ack : c.offer) + "\r\n");
        const std::vector<std::string> lines = Taken();
        for (const std::string& line : lines)
            EXPECT_EQ(line.find("AUTHENTICATE"), std::string::npos) << line;
        ASSERT_FALSE(lines.empty());
        // The client ends with QUIT, then reports the refusal as a connection error and is no
        // longer open.
        EXPECT_EQ(lines.back(), "QUIT\r\n");
        ASSERT_NE(Refusal(), nullptr);
        EXPECT_EQ(Refusal()->kind, ConnectionError::Kind::Refused);
        EXPECT_EQ(Refusal()->number, c.refusal);
        EXPECT_FALSE(client.IsOpen());
    }
}

TEST_F(Capabilities, SaslPlainSendsTheAccountAndPasswordThenEnds) {
    // pässword is 9 bytes in UTF-8, since ä takes two.
    client.SetSasl({IrcSaslOptions::Mechanism::Plain, "acc", "pässword", true});
    Negotiate("sasl=PLAIN,EXTERNAL server-time", "sasl server-time");
    EXPECT_EQ(Taken(), (std::vector<std::string>{"AUTHENTICATE PLAIN\r\n"}));
    // An empty AUTHENTICATE from the server asks for the payload.
    server.Send("AUTHENTICATE +\r\n");
    const std::vector<std::string> payload = Taken();
    ASSERT_EQ(payload.size(), 1u);
    // Dropping the 13 bytes of AUTHENTICATE and its space from the front and the CR LF from the
    // end leaves the Base64.
    const std::string encoded = payload[0].substr(13, payload[0].size() - 15);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(encoded)).toStdString(),
              std::string("acc\0acc\0pässword", 17));

    server.Send(":srv 900 me me!u@h acc :You are now logged in as acc\r\n:srv 903 me :SASL ok\r\n");
    // After 900 and 903 the client ends negotiation with CAP END and nothing else.
    EXPECT_EQ(Taken(), (std::vector<std::string>{"CAP END\r\n"}));
    const Delivery* loggedIn = nullptr;
    for (const Delivery& d : session.deliveries)
        if (d.where == Delivery::Reply && d.record.replyCode == 900)
            loggedIn = &d;
    ASSERT_NE(loggedIn, nullptr);
    // The 900 record carries the logged-in account in userName.
    EXPECT_EQ(loggedIn->record.userName, "acc");
    Welcome();
    // A successful login leaves no connection error behind.
    EXPECT_EQ(Refusal(), nullptr);
}

// Registration's negotiation is a handful of lines the server waits for: none waits for the
// pacing of ordinary lines, whose clock here never moves.
TEST_F(Capabilities, NegotiatingAndLoggingInDoNotWaitForThePacing) {
    // With a clock fixed at 0, any line held for pacing would never be released.
    client.SetPacing({}, [] { return std::int64_t(0); });
    client.SetSasl({IrcSaslOptions::Mechanism::Plain, "acc", "pw", true});
    Negotiate("sasl multi-prefix server-time echo-message batch", "sasl multi-prefix server-time");
    server.Send("AUTHENTICATE +\r\n:srv 903 me :SASL ok\r\n");
    const std::vector<std::string> lines = Taken();
    // The three lines are AUTHENTICATE PLAIN, the payload and CAP END; had any waited for pacing,
    // fewer would arrive.
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "AUTHENTICATE PLAIN\r\n");
    EXPECT_EQ(lines[2], "CAP END\r\n");
}

TEST_F(Capabilities, ALongSaslPayloadGoesInPiecesClosedByAnEmptyOneWhenFull) {
    // The encoded payload is 4 * ceil(n / 3) characters: 300 bytes make exactly 400.
    for (const std::size_t passwordBytes : {std::size_t(300 - 8), std::size_t(500)}) {
        SCOPED_TRACE(passwordBytes);
        // 292 password bytes plus the 8 of acc NUL acc NUL make 300, exactly one full
        // 400-character piece; 500 make 508, encoding to 4 * 170 = 680 characters, a full piece
        // and one of 280.
        client.SetSasl(
            {IrcSaslOptions::Mechanism::Plain, "acc", std::string(passwordBytes, 'p'), true});
        Negotiate("sasl", "sasl");
        // Drops the AUTHENTICATE PLAIN line, so only payload pieces are gathered below.
        Taken();
        server.Send("AUTHENTICATE +\r\n");
        const std::vector<std::string> pieces = Taken();
        std::string encoded;
        for (const std::string& piece : pieces) {
            ASSERT_EQ(piece.rfind("AUTHENTICATE ", 0), 0u);
            const std::string part = piece.substr(13, piece.size() - 15);
            ASSERT_LE(part.size(), 400u);
            // A lone + is the empty closing piece, not part of the payload.
            if (part != "+")
                encoded += part;
        }
        const bool full = encoded.size() % 400 == 0;
        // The 300-byte case must end with AUTHENTICATE +, and the 508-byte case, ending on a short
        // piece, must not.
        EXPECT_EQ(pieces.back() == "AUTHENTICATE +\r\n", full);
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(encoded)).size(),
                  qsizetype(8 + passwordBytes));
        client.Disconnect();
        // Skip this connection's lines before the next round.
        mark = server.Lines().size();
    }
}

TEST_F(Capabilities, AFailedLoginEndsTheAttemptWithoutMore) {
    for (const char* failure : {":srv 904 me :SASL authentication failed\r\n",
                                ":srv 902 me :You must use a nick assigned to you\r\n"}) {
        SCOPED_TRACE(failure);
        session.deliveries.clear();
        // EXTERNAL uses no account or password, so both are empty and the plain-link permission is
        // off.
        client.SetSasl({IrcSaslOptions::Mechanism::External, {}, {}, false});
        Negotiate("sasl=EXTERNAL", "sasl");
        EXPECT_EQ(Taken(), (std::vector<std::string>{"AUTHENTICATE EXTERNAL\r\n"}));
        server.Send("AUTHENTICATE +\r\n");
        // With nothing to send, the client answers the go-ahead with a lone +.
        EXPECT_EQ(Taken(), (std::vector<std::string>{"AUTHENTICATE +\r\n"}));
        server.Send(failure);
        // Either failure, 904 or 902, makes the client quit at once instead of registering without
        // the login.
        EXPECT_EQ(Taken(), (std::vector<std::string>{"QUIT\r\n"}));
        ASSERT_NE(Refusal(), nullptr);
        EXPECT_EQ(Refusal()->number, kErrorSaslFailed);
        EXPECT_FALSE(client.IsOpen());
    }
}

TEST_F(Capabilities, SaslAskedOfAServerWithoutCapEndsAtItsWelcome) {
    client.SetSasl({IrcSaslOptions::Mechanism::Plain, "acc", "pw", false});
    Open();
    // The server refuses CAP, then welcomes; SASL was never possible, and the welcome ends the
    // attempt with a refusal.
    server.Send(":srv 421 me CAP :Unknown command\r\n:srv 001 me :Welcome\r\n");
    ASSERT_NE(Refusal(), nullptr);
    EXPECT_EQ(Refusal()->number, kErrorSaslUnavailable);
    EXPECT_FALSE(client.IsOpen());
}

TEST_F(Capabilities, WithEchoMessageOurLineIsShownAsTheServerSentItBack) {
    Negotiate("echo-message", "echo-message");
    Welcome();
    RecordingConversation channel(&session, "#c");
    // The channel is registered, so a line from someone else would reach it as ChannelEvent; the
    // final check shows the echoes never do.
    client.RegisterChannel(&channel);
    session.deliveries.clear();

    ASSERT_GT(client.SendMessage("#c", "hi"), 0);
    ASSERT_GT(client.SendMessage("bob", "psst"), 0);
    EXPECT_EQ(session.Count(Delivery::Event), 0u) << "not before the server took it";

    server.Send("@time=2026-12-14T01:02:03.000Z :me!u@h PRIVMSG #c :hi\r\n");
    server.Send(":me!u@h PRIVMSG bob :psst\r\n");
    // The \x01 bytes wrap a CTCP ACTION, which must come back as msgAction with the text waves.
    server.Send(":me!u@h PRIVMSG bob :\x01"
                "ACTION waves\x01\r\n");
    std::vector<const Delivery*> own;
    for (const Delivery& d : session.deliveries)
        if (d.where == Delivery::Event)
            own.push_back(&d);
    ASSERT_EQ(own.size(), 3u);
    const struct {
        int type;
        const char* channel;
        const char* text;
    } expected[] = {
        {msgPrivmsg, "#c", "hi"}, {msgPrivmsg, "bob", "psst"}, {msgAction, "bob", "waves"}};
    for (std::size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(own[i]->record.kind, kindUnset) << "as our own line, " << i;
        EXPECT_EQ(own[i]->record.type, expected[i].type) << i;
        // For a private message the channel field holds the target nick, bob.
        EXPECT_EQ(own[i]->record.channel, expected[i].channel) << i;
        EXPECT_EQ(own[i]->record.nick, "me") << i;
        EXPECT_EQ(own[i]->record.text, expected[i].text) << i;
    }
    // The echo keeps the server-time tag of the line the server sent back.
    EXPECT_EQ(own[0]->record.serverTime, 1797210123000);
    EXPECT_EQ(session.Count(Delivery::ChannelEvent), 0u) << "never as someone else's line";
    client.UnregisterChannel(&channel);
}

TEST_F(Capabilities, ALineInABatchCarriesTheBatchType) {
    Negotiate("batch server-time", "batch server-time");
    Welcome();
    RecordingConversation channel(&session, "#c");
    client.RegisterChannel(&channel);
    // More batches than are kept open: the last ones are not known.
    for (int i = 0; i < 40; ++i)
        server.Send(":srv BATCH +b" + std::to_string(i) + " chathistory #c\r\n");
    // b0 is among the batches kept, so its line carries chathistory.
    server.Send("@batch=b0 :bob!u@h PRIVMSG #c :old\r\n");
    // b39 was opened past the number kept, so its line carries no batch type.
    server.Send("@batch=b39 :bob!u@h PRIVMSG #c :unknown batch\r\n");
    server.Send(":srv BATCH -b0\r\n");
    // Once BATCH -b0 has closed it, b0 names no batch, and the line carries none.
    server.Send("@batch=b0 :bob!u@h PRIVMSG #c :after\r\n");
    std::vector<std::string> types;
    for (const Delivery& d : session.deliveries)
        if (d.where == Delivery::ChannelEvent)
            types.push_back(d.record.text + "=" + d.record.batchType);
    // The three lines arrive in the order sent, each paired with the batch type it carried.
    EXPECT_EQ(types, (std::vector<std::string>{"old=chathistory", "unknown batch=", "after="}));
    client.UnregisterChannel(&channel);
}

} // namespace
