// A channel on the real ngircd where one member talks JIS and another UTF-8, seen through the
// whole program: both are read correctly on the page and in the log whatever our profile sends,
// and our typed line reaches both members in the encoding the profile names.
#include "session/SessionFixture.h"

#include "settings/SettingsSchema.h"
#include "support/Ngircd.h"

#include <algorithm>

using testsupport::Containing;
using testsupport::Iconv;
using testsupport::kWaitMs;
using testsupport::WaitUntil;

namespace {

struct ProfileCase {
    const char* name;
    const char* encoding; // as the profile stores it
    bool utf8;            // what our line should go out in
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class MixedChannel : public testsupport::SessionFixture,
                     public ::testing::WithParamInterface<ProfileCase> {
protected:
    bool Shown(const std::string& call) const {
        return std::find(display.calls.begin(), display.calls.end(), call) != display.calls.end();
    }
    std::string Calls() const { return testing::PrintToString(display.calls); }

    // A member speaking raw IRC, joined to #mixed.
    void Join(testsupport::RawPeer& peer, const std::string& nick) {
        ASSERT_TRUE(peer.Connect(ngircd.Port()));
        peer.Send("NICK " + nick + "\r\nUSER " + nick + " 0 * :" + nick + "\r\nJOIN #mixed\r\n");
        ASSERT_TRUE(peer.TakeLine(Containing(" 366 " + nick + " #mixed ")))
            << peer.Transcript() << ngircd.Log();
    }

    testsupport::NgircdProcess ngircd;
};

TEST_P(MixedChannel, BothMembersReadAndOurLineGoesOutAsTheProfileSays) {
    const ProfileCase& c = GetParam();
    const std::string failure = ngircd.Start();
    ASSERT_TRUE(failure.empty()) << failure;

    settings::ServerProfile profile{"local", "127.0.0.1", int(ngircd.Port()),
                                    "zuser", "zephtal",   ""};
    profile.encoding = c.encoding;
    settings::WriteServerProfiles(*settings, {profile});
    server.UseLoopback();
    doc->ExecuteCommand(command::ServerProfileBase + 1);
    ASSERT_TRUE(WaitUntil([&] { return doc->Client()->IsConnected(); }, kWaitMs)) << ngircd.Log();
    ASSERT_TRUE(doc->ExecuteInput("/join #mixed"));
    ASSERT_TRUE(WaitUntil([&] { return doc->FindConversation("#mixed") != nullptr; }, kWaitMs));

    testsupport::RawPeer jis, utf8;
    ASSERT_NO_FATAL_FAILURE(Join(jis, "jisuser"));
    ASSERT_NO_FATAL_FAILURE(Join(utf8, "utfuser"));

    const struct {
        testsupport::RawPeer* peer;
        std::string wire;
        const char* shown; // the page line, in UTF-8 for reading
    } said[] = {
        // Shift_JIS second bytes 0x5C in 表 and ソ, through each encoding.
        {&jis, Iconv("ISO-2022-JP", "UTF-8", "表示ソフト").value_or(""), "jisuser >表示ソフト"},
        {&utf8, "表示ソフト①", "utfuser >表示ソフト①"},
        {&utf8, "絵文字😀です", "utfuser >絵文字😀です"},
        {&utf8, "café, 한국어, 𠮷野家", "utfuser >café, 한국어, 𠮷野家"},
        {&jis, Iconv("ISO-2022-JP", "UTF-8", "また日本語").value_or(""), "jisuser >また日本語"},
    };
    for (const auto& s : said) {
        SCOPED_TRACE(s.shown);
        ASSERT_FALSE(s.wire.empty());
        s.peer->Send("PRIVMSG #mixed :" + s.wire + "\r\n");
        const std::string call = "AddTargetLine(#mixed|" + std::string(s.shown) + "\\n|0)";
        EXPECT_TRUE(WaitUntil([&] { return Shown(call); }, kWaitMs)) << Calls();
    }

    doc->SelectConversation("#mixed");
    ASSERT_TRUE(doc->ExecuteInput("あ①表"));
    // JIS X 0208 has no ①: a JIS line carries the geta in its place, as shown and logged, and
    // the user is told.
    const std::string sent = c.utf8 ? "あ①表" : "あ〓表";
    const std::string ours = c.utf8 ? sent : Iconv("ISO-2022-JP", "UTF-8", sent).value_or("");
    EXPECT_TRUE(Shown("AddTargetLine(#mixed|zephtal >" + sent + "\\n|0)")) << Calls();
    const auto told = [&] {
        for (const std::string& call : display.Only("AddConsoleLine"))
            if (call.find("「①」はJISでは送れない文字のため") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_EQ(told(), !c.utf8) << Calls();
    for (testsupport::RawPeer* peer : {&jis, &utf8}) {
        const std::optional<std::string> line = peer->TakeLine(Containing(":zephtal!"));
        ASSERT_TRUE(line) << peer->Transcript();
        EXPECT_EQ(line->substr(line->find(" PRIVMSG ")), " PRIVMSG #mixed :" + ours + "\r\n");
    }

    // The log is Shift_JIS, whoever wrote in what: what it cannot hold is the geta there.
    const std::string log = LogOf("#mixed");
    for (const std::string& line :
         {std::string("jisuser >表示ソフト\r\n"), std::string("utfuser >表示ソフト①\r\n"),
          std::string("utfuser >絵文字〓です\r\n"),
          std::string("utfuser >caf〓, 〓〓〓, 〓野家\r\n"), "zephtal >" + sent + "\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " not in\n" << log;
    EXPECT_TRUE(display.Only("ShowAlert").empty()) << Calls();
    doc->OnCloseDocument();
    doc.reset();
}

INSTANTIATE_TEST_SUITE_P(Profiles, MixedChannel,
                         ::testing::Values(ProfileCase{"Jis", "JIS", false},
                                           ProfileCase{"Utf8", "UTF-8", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
