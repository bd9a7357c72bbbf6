// Behind ZNC in front of a real ngircd: the profile's password logs in to the bouncer, Japanese
// text goes both ways with a raw member on ngircd, and what that member said while we were away
// is played back once, with the time it was said, on the channel's page and in its log, without
// what the log already held, though with what the member said again.
#include "session/SessionFixture.h"

#include "settings/SettingsSchema.h"
#include "support/Ngircd.h"
#include "support/Znc.h"

#include <algorithm>

using testsupport::Containing;
using testsupport::Iconv;
using testsupport::kWaitMs;
using testsupport::WaitUntil;

namespace {

class Bouncer : public testsupport::SessionFixture {
protected:
    bool Shown(const std::string& call) const {
        return std::find(display.calls.begin(), display.calls.end(), call) != display.calls.end();
    }
    bool WaitShown(const std::string& call) {
        return WaitUntil([&] { return Shown(call); }, kWaitMs);
    }
    static std::string Jis(const std::string& utf8) {
        return Iconv("ISO-2022-JP", "UTF-8", utf8).value_or("<iconv>");
    }
    static std::size_t CountIn(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + part.size()))
            ++n;
        return n;
    }
    // Connects with the stored profile, as the menu's server entry does.
    void ConnectWithProfile() { doc->ExecuteCommand(command::ServerProfileBase + 1); }
};

// The names list or the join line that shows ZNC's user in the channel.
bool ShowsBouncerIn(const std::string& line) {
    if (line.rfind(":zephtal!", 0) == 0 && line.find(" JOIN ") != std::string::npos)
        return true;
    if (line.find(" 353 ") == std::string::npos)
        return false;
    const std::size_t names = line.find(" :", 1);
    if (names == std::string::npos)
        return false;
    const std::string list = " " + line.substr(names + 2);
    return list.find(" zephtal") != std::string::npos ||
           list.find(" @zephtal") != std::string::npos;
}

TEST_F(Bouncer, WhatWasSaidWhileAwayIsPlayedBackOnceOnThePageAndInTheLog) {
    // The bouncer's times are compared with the log's, so both come from the real clock.
    realClock = true;
    testsupport::NgircdProcess ngircd;
    const std::string ircFailure = ngircd.Start();
    ASSERT_TRUE(ircFailure.empty()) << ircFailure;
    testsupport::ZncProcess znc;
    testsupport::ZncProcess::Account account;
    // Every attach plays the whole buffer: lines already logged come again and must not be
    // written twice.
    account.clearBuffer = false;
    const std::string zncFailure = znc.Start(ngircd.Port(), account);
    ASSERT_TRUE(zncFailure.empty()) << zncFailure;

    // The other member, on ngircd itself; it waits until the bouncer sits in the channel.
    testsupport::RawPeer peer;
    ASSERT_TRUE(peer.Connect(ngircd.Port()));
    peer.Send("NICK peer\r\nUSER peer 0 * :peer\r\nJOIN #zephtal\r\n");
    ASSERT_TRUE(peer.TakeLine(ShowsBouncerIn)) << peer.Transcript() << "\n--- znc:\n"
                                               << znc.Log() << "\n--- ngircd:\n"
                                               << ngircd.Log();

    settings::WriteServerProfiles(
        *settings, {{"ZNC", "127.0.0.1", int(znc.Port()), "zuser", "zephtal", "zuser:zsecret"}});
    server.UseLoopback();
    ConnectWithProfile();
    // The bouncer puts us in its channel without our asking.
    ASSERT_TRUE(WaitUntil(
        [&] { return doc->Client()->IsConnected() && doc->FindConversation("#zephtal"); }, kWaitMs))
        << testing::PrintToString(display.calls) << "\n--- znc:\n"
        << znc.Log();

    peer.Send("PRIVMSG #zephtal :" + Jis("こんにちは") + "\r\n");
    ASSERT_TRUE(WaitShown("AddTargetLine(#zephtal|peer >こんにちは\\n|0)"))
        << testing::PrintToString(display.calls);
    doc->SelectConversation("#zephtal");
    ASSERT_TRUE(doc->ExecuteInput(std::string("やあ")));
    ASSERT_TRUE(peer.TakeLine(Containing("PRIVMSG #zephtal :" + Jis("やあ")))) << peer.Transcript();

    doc->DisconnectAll("");
    ASSERT_FALSE(doc->IsReconnecting()) << "the user's disconnect";
    // Said again while we are away: the log's one line answers for only one of the two.
    peer.Send("PRIVMSG #zephtal :" + Jis("こんにちは") +
              "\r\nPRIVMSG #zephtal :" + Jis("留守の間に") + "\r\nPING :sync\r\n");
    ASSERT_TRUE(peer.TakeLine(Containing("PONG")));

    // Attached again only in the next minute: a line stamped when it was played back would show.
    const QDateTime away = QDateTime::currentDateTime();
    const auto minute = [](const QDateTime& at) { return at.toString("HH:mm").toStdString(); };
    ASSERT_TRUE(
        WaitUntil([&] { return minute(QDateTime::currentDateTime()) != minute(away); }, 65000));
    display.calls.clear();
    ConnectWithProfile();
    // Played back with the time it was said as the line's tag (server-time): ZNC's own time no
    // longer stands before the text.
    ASSERT_TRUE(WaitShown("AddTargetLine(#zephtal|peer >留守の間に\\n|0)"))
        << testing::PrintToString(display.calls) << "\n--- znc:\n"
        << znc.Log();
    EXPECT_TRUE(doc->Client()->HasCapability("server-time"));
    // A live line after the playback: everything played back has come by then.
    peer.Send("PRIVMSG #zephtal :" + Jis("ただいま") + "\r\n");
    ASSERT_TRUE(WaitShown("AddTargetLine(#zephtal|peer >ただいま\\n|0)"))
        << testing::PrintToString(display.calls);
    std::size_t helloShown = 0;
    for (const std::string& call : display.Only("AddTargetLine")) {
        EXPECT_EQ(call.find("zephtal >やあ"), std::string::npos) << "played back again: " << call;
        EXPECT_EQ(call.find(">["), std::string::npos) << "a bouncer's time in the text: " << call;
        helloShown += call.find("peer >こんにちは\\n") != std::string::npos;
    }
    EXPECT_EQ(helloShown, 1u) << "said again while away" << testing::PrintToString(display.calls);

    const std::string log = LogOf("#zephtal");
    EXPECT_EQ(CountIn(log, "peer >こんにちは\r\n"), 2u) << log;
    EXPECT_EQ(CountIn(log, "zephtal >やあ\r\n"), 1u) << log;
    EXPECT_EQ(CountIn(log, "peer >留守の間に\r\n"), 1u) << log;
    // Stamped when it was said, by the bouncer's clock, not when it was played back.
    const auto stamped = [&](const QDateTime& at) {
        return CountIn(log, at.toString("HH:mm").toStdString() + " peer >留守の間に\r\n");
    };
    EXPECT_EQ(stamped(away) + stamped(away.addSecs(-60)), 1u) << log;
    EXPECT_EQ(CountIn(log, now.toString("HH:mm").toStdString() + " peer >ただいま\r\n"), 1u) << log;
    doc->OnCloseDocument();
    doc.reset();
}

} // namespace
