// The protocol client against Debian's ircd-hybrid on loopback, a server that kills flooders,
// with raw connections as the other channel members.
#include "irc/IrcClient.h"

#include "platform/Utf8.h"
#include "support/EventLoop.h"
#include "support/Hybrid.h"
#include "support/IconvOracle.h"
#include "support/Ngircd.h"
#include "support/RecordingSession.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using testsupport::Containing;
using testsupport::Delivery;
using testsupport::HybridProcess;
using testsupport::kWaitMs;
using testsupport::RawPeer;
using testsupport::WaitUntil;

const std::string kChannel = "#test";
const std::string kNick = "zephtal";

class HybridTest : public ::testing::Test {
protected:
    void SetUp() override {
        // CI installs the server: there a missing one is a failure, not a reason to skip.
        if (HybridProcess::Binary().isEmpty() && qEnvironmentVariableIsEmpty("CI"))
            GTEST_SKIP() << "ircd-hybrid is not installed: tools/install-deps.sh unpacks it";
        const std::string failure = m_server.Start();
        ASSERT_TRUE(failure.empty()) << failure;
    }

    void TearDown() override {
        m_client.reset();
        // The client's socket goes with deleteLater: let it go before the server.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_server.Stop();
    }

    std::string Diagnostics() {
        std::string text = "\n--- ircd-hybrid output:\n" + m_server.Log() + "--- its log:\n" +
                           m_server.ServerLog() + "--- bob received:\n" + m_bob.Transcript() +
                           "--- alerts:\n";
        for (const std::string& alert : m_session.alerts)
            text += alert + "\n";
        return text;
    }

    // A raw member registered and in kChannel.
    void JoinRaw(RawPeer& peer, const std::string& nick) {
        ASSERT_TRUE(peer.Connect(m_server.Port())) << Diagnostics();
        peer.Send("NICK " + nick + "\r\nUSER " + nick + " 0 * :" + nick + "\r\nJOIN " + kChannel +
                  "\r\n");
        ASSERT_TRUE(peer.TakeLine(Containing(" 366 " + nick + " " + kChannel + " ")))
            << Diagnostics() << "--- " << nick << " received:\n"
            << peer.Transcript();
    }

    // The client and bob both in kChannel, the client's conversation registered.
    void JoinClientAndBob() {
        m_client = std::make_unique<CIrcClient>(&m_session, &m_session);
        m_client->SetServer("127.0.0.1", m_server.Port());
        m_client->SetUser(kNick, kNick);
        m_client->SetRegistrationPause(0);
        ASSERT_TRUE(m_client->Connect());
        ASSERT_TRUE(WaitUntil([this] { return m_client->IsConnected(); }, kWaitMs))
            << Diagnostics();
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
        ASSERT_NO_FATAL_FAILURE(JoinRaw(m_bob, "bob"));
    }

    const Delivery* Find(const std::function<bool(const Delivery&)>& match) const {
        for (const Delivery& d : m_session.deliveries)
            if (match(d))
                return &d;
        return nullptr;
    }

    HybridProcess m_server;
    testsupport::RecordingSession m_session;
    testsupport::RecordingConversation m_conversation{&m_session, kChannel};
    RawPeer m_bob;
    std::unique_ptr<CIrcClient> m_client;
};

// The client registers on ircd-hybrid, and its lines reach the other member as exactly
// the ISO-2022-JP iconv makes of them.
TEST_F(HybridTest, JapaneseChannelMessageReachesTheOtherMemberAsJis) {
    ASSERT_NO_FATAL_FAILURE(JoinClientAndBob());

    // The second text has Shift_JIS second bytes 0x5C ("\") in 表, ソ and 能.
    for (const char* utf8 : {"日本語のテストです。", "表示・ソフト・能力 OK?"}) {
        SCOPED_TRACE(utf8);
        const std::optional<std::string> jis = testsupport::Iconv("ISO-2022-JP", "UTF-8", utf8);
        ASSERT_TRUE(jis);
        EXPECT_GT(m_client->SendMessage(kChannel, std::string(utf8)), 0);
        const std::optional<std::string> line = m_bob.TakeLine(Containing(" PRIVMSG "));
        ASSERT_TRUE(line) << Diagnostics();
        EXPECT_EQ(line->rfind(":" + kNick + "!", 0), 0u) << *line;
        EXPECT_EQ(line->substr(line->find(" PRIVMSG ")),
                  " PRIVMSG " + kChannel + " :" + *jis + "\r\n");
    }
    EXPECT_TRUE(m_client->IsConnected());
    EXPECT_TRUE(m_session.alerts.empty());
}

// The server is strict: a short burst passes, but a member that pastes 40 lines of 100 bytes at
// once is disconnected for "Excess Flood", and the channel sees it quit for that.
TEST_F(HybridTest, ABurstOfFortyLinesIsKilledAsExcessFlood) {
    ASSERT_NO_FATAL_FAILURE(JoinRaw(m_bob, "bob"));
    RawPeer flooder;
    ASSERT_NO_FATAL_FAILURE(JoinRaw(flooder, "flooder"));

    const auto burst = [](int lines) {
        std::string bytes;
        for (int i = 0; i < lines; ++i)
            bytes += "PRIVMSG " + kChannel + " :" + std::to_string(100 + i) + " " +
                     std::string(80, 'x') + "\r\n";
        return bytes;
    };
    flooder.Send(burst(3));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_bob.TakeLine(Containing(" :" + std::to_string(100 + i) + " ")))
            << Diagnostics();
    EXPECT_TRUE(flooder.IsOpen());

    flooder.Send(burst(40));
    const std::optional<std::string> error = flooder.TakeLine(Containing("ERROR "));
    ASSERT_TRUE(error) << Diagnostics() << "--- flooder received:\n" << flooder.Transcript();
    EXPECT_NE(error->find("Excess Flood"), std::string::npos) << *error;
    const std::optional<std::string> quit = m_bob.TakeLine(Containing(" QUIT "));
    ASSERT_TRUE(quit) << Diagnostics();
    EXPECT_EQ(quit->rfind(":flooder!", 0), 0u) << *quit;
    EXPECT_EQ(quit->substr(quit->find(" QUIT ")), " QUIT :Excess Flood\r\n");
    EXPECT_TRUE(WaitUntil([&] { return !flooder.IsOpen(); }, kWaitMs));
}

// The same 40 lines pasted through the client, as the program paces them: every one reaches the
// other member whole and in order, and the client is still connected at the end. (Paced at the
// program's own rate, this takes over a minute.)
TEST_F(HybridTest, AFortyLinePasteThroughTheClientArrivesWhole) {
    ASSERT_NO_FATAL_FAILURE(JoinClientAndBob());
    const int lines = 40;
    for (int i = 0; i < lines; ++i)
        ASSERT_GT(m_client->SendMessage(kChannel, std::string("貼り付け ") +
                                                      std::to_string(100 + i) + " " +
                                                      std::string(80, 'x')),
                  0);
    EXPECT_GT(m_client->PendingLines(), 0u) << "the paste waits for its turn";
    for (int i = 0; i < lines; ++i) {
        const std::optional<std::string> jis =
            testsupport::Iconv("ISO-2022-JP", "UTF-8",
                               "貼り付け " + std::to_string(100 + i) + " " + std::string(80, 'x'));
        ASSERT_TRUE(jis);
        const std::optional<std::string> line = m_bob.TakeLine(Containing(" PRIVMSG "));
        ASSERT_TRUE(line) << "line " << i << Diagnostics();
        EXPECT_EQ(line->substr(line->find(" PRIVMSG ")),
                  " PRIVMSG " + kChannel + " :" + *jis + "\r\n");
    }
    EXPECT_TRUE(m_client->IsConnected());
    EXPECT_EQ(m_client->PendingLines(), 0u);
    EXPECT_FALSE(Find([](const Delivery& d) {
        return d.where == Delivery::Event && d.record.type == msgError;
    })) << Diagnostics();
}

} // namespace
