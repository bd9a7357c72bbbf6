// The encoding our lines go out in, chosen by the server profile or in the connect dialog; and a
// long message cut into lines that each fit once converted, never inside a character.
#include "SessionFixture.h"

#include <algorithm>

#include "platform/ComponentLoader.h"
#include "platform/Utf8.h"
#include "platform/WireText.h"
#include "session/SessionOperations.h"
#include "settings/SettingsSchema.h"

using testsupport::SessionFixture;

namespace {

struct SendCase {
    const char* name;
    bool dialog;        // connected through the dialog, else through stored profile 1
    const char* stored; // the encoding chosen; nothing: none stored (an old file, a default)
    bool utf8;          // what should go out
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class SendEncoding : public SessionFixture, public ::testing::WithParamInterface<SendCase> {
protected:
    // Connects as the user does, registers as "me" and joins #a.
    void ConnectByCommand() {
        const SendCase& c = GetParam();
        if (c.dialog) {
            ConnectValues values{"127.0.0.1", server.Port(), "user", "me"};
            if (c.stored)
                values.encoding = c.stored;
            display.connectAnswer = values;
            doc->ExecuteCommand(command::Connect);
        } else if (c.stored) {
            settings::ServerProfile profile{"local", "127.0.0.1", int(server.Port()),
                                            "user",  "me",        ""};
            profile.encoding = c.stored;
            settings::WriteServerProfiles(*settings, {profile});
            doc->ExecuteCommand(command::ServerProfileBase + 1);
        } else {
            // A profile as files written before the choice hold it.
            settings->SetString(settings::ServerSetNameKey(1), "local");
            settings->SetString(settings::ServerHostKey(1), "127.0.0.1");
            settings->SetInt(settings::ServerPortKey(1), server.Port());
            settings->SetString(settings::ServerUserNameKey(1), "user");
            settings->SetString(settings::ServerNickNameKey(1), "me");
            doc->ExecuteCommand(command::ServerProfileBase + 1);
        }
        ASSERT_TRUE(server.WaitForLines(2));
        Serve({":irc.example 001 me :Welcome\r\n", ":irc.example 376 me :End of MOTD\r\n"});
        Join({"#a"});
    }

    // Our lines from the mark on as they went out, without the answers to sync PINGs.
    std::vector<std::string> WireSince(std::size_t mark) const {
        std::vector<std::string> out;
        for (std::size_t i = mark; i < server.Lines().size(); ++i)
            if (server.Lines()[i].bytes.rfind("pong sync", 0) != 0)
                out.push_back(server.Lines()[i].bytes);
        return out;
    }

    zephtal::WireEncoding Encoding() const {
        return GetParam().utf8 ? zephtal::WireEncoding::Utf8 : zephtal::WireEncoding::Jis;
    }
};

TEST_P(SendEncoding, EveryLineGoesOutInIt) {
    ASSERT_NO_FATAL_FAILURE(ConnectByCommand());
    const std::size_t mark = server.Lines().size();
    ASSERT_TRUE(doc->ExecuteInput("あ①ⅰ😀"));
    ASSERT_TRUE(doc->ExecuteInput("/me ｱ漢"));
    Serve({"PING :sync\r\n"});
    // JIS X 0208 has neither NEC's ① nor IBM's ⅰ nor an emoji: each is the geta, and the user
    // is told which; half-width katakana goes out full-width.
    const std::vector<std::string> expected =
        GetParam().utf8 ? std::vector<std::string>{"privmsg #a :あ①ⅰ😀\r\n", "privmsg #a :\x01"
                                                                            "ACTION ｱ漢\x01\r\n"}
                        : std::vector<std::string>{"privmsg #a :\x1b$B\x24\x22\x22\x2e\x22\x2e"
                                                   "\x22\x2e\x1b(B\r\n",
                                                   "privmsg #a :\x01"
                                                   "ACTION \x1b$B\x25\x22\x34\x41\x1b(B\x01\r\n"};
    EXPECT_EQ(WireSince(mark), expected);
    const std::vector<std::string> notes = display.Only("AddConsoleLine");
    const bool told = std::any_of(notes.begin(), notes.end(), [](const std::string& call) {
        return call.find("「①ⅰ😀」はJISでは送れない文字のため、〓に置き換えて送信しました。") !=
               std::string::npos;
    });
    EXPECT_EQ(told, !GetParam().utf8);
}

// Each line is as long as the limit allows once converted (one more character would not fit): the
// line the server can relay with our prefix before it. Every piece reads back whole: a cut inside
// a character would break the reading.
TEST_P(SendEncoding, ALongMessageIsCutBetweenCharacters) {
    ASSERT_NO_FATAL_FAILURE(ConnectByCommand());
    // One, two and three bytes in UTF-8 for one or two in Shift_JIS, in a pattern that does not
    // repeat with the line length.
    std::string text, sent; // what JIS carries: the kana full-width, the geta for ①
    for (int i = 0; i < 500; ++i) {
        text += i % 7 == 0 ? "x" : i % 3 == 0 ? "ｶﾅ" : i % 2 == 0 ? "漢字" : "あ①";
        sent += i % 7 == 0 ? "x" : i % 3 == 0 ? "カナ" : i % 2 == 0 ? "漢字" : "あ〓";
    }
    if (GetParam().utf8)
        sent = text;
    const std::size_t mark = server.Lines().size();
    ASSERT_TRUE(doc->ExecuteInput(text));
    Serve({"PING :sync\r\n"});

    const std::vector<std::string> wire = WireSince(mark);
    ASSERT_GT(wire.size(), 2u);
    const std::string head = "privmsg #a :";
    // Our JOIN showed us as me!u@h.
    const std::size_t limit = 512 - std::string(":me!u@h ").size();
    ASSERT_EQ(doc->Client()->RelayLimits(msgPrivmsg).line, limit);
    std::string whole;
    std::vector<std::string> pieces;
    for (const std::string& line : wire) {
        ASSERT_LE(line.size(), limit);
        ASSERT_EQ(line.substr(0, head.size()), head);
        ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
        if (GetParam().utf8) {
            EXPECT_TRUE(zephtal::IsUtf8AboveAscii(line)) << line;
        }
        std::string read;
        unsigned status = 0;
        ASSERT_TRUE(zephtal::FromWireText(CComponentLoader::Program(), line, &read, &status));
        pieces.push_back(read.substr(head.size(), read.size() - head.size() - 2));
        whole += pieces.back();
    }
    EXPECT_EQ(whole, sent);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        const std::string& next = pieces[i + 1];
        const std::size_t nextChar = zephtal::Utf8CharLength(next, 0);
        std::string longer;
        unsigned status = 0;
        ASSERT_TRUE(zephtal::ToWireText(CComponentLoader::Program(),
                                        head + pieces[i] + next.substr(0, nextChar) + "\r\n",
                                        &longer, &status, Encoding()));
        EXPECT_GT(longer.size(), limit) << "piece " << i << " is short";
    }
}

INSTANTIATE_TEST_SUITE_P(Session, SendEncoding,
                         ::testing::Values(SendCase{"ProfileUtf8", false, "UTF-8", true},
                                           SendCase{"ProfileJis", false, "JIS", false},
                                           SendCase{"ProfileOfAnOldFile", false, nullptr, false},
                                           SendCase{"DialogUtf8", true, "UTF-8", true},
                                           SendCase{"DialogJis", true, "JIS", false},
                                           SendCase{"DialogDefault", true, nullptr, false}),
                         [](const auto& info) { return info.param.name; });

} // namespace
