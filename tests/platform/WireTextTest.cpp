// The wire-text facade: how each received line is read, and our lines in either encoding.
#include "platform/WireText.h"
#include "platform/ComponentLoader.h"
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>

using zephtal::WireEncoding;

namespace {

std::string Received(const std::string& wire) {
    std::string text = "<unchanged>";
    unsigned status = 0;
    EXPECT_TRUE(zephtal::FromWireText(CComponentLoader::Program(), wire, &text, &status))
        << std::hex << status;
    return text;
}

std::string Sent(const std::string& text, WireEncoding encoding) {
    std::string wire = "<unchanged>";
    unsigned status = 0;
    EXPECT_TRUE(zephtal::ToWireText(CComponentLoader::Program(), text, &wire, &status, encoding))
        << std::hex << status;
    return wire;
}

const std::string kJisA = "\x1b$B\x24\x22\x1b(B"; // あ
const std::string kUtf8A = "\xe3\x81\x82";
const std::string kEucA = "\xa4\xa2";

struct ReceiveCase {
    const char* name;
    std::string wire;
    std::string text;
};

void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.name; }

class ReceivedLine : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ReceivedLine, ReadsAsUtf8) {
    const ReceiveCase& c = GetParam();
    EXPECT_EQ(Received(c.wire), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    WireText, ReceivedLine,
    ::testing::Values(
        ReceiveCase{"Ascii", ":a!b@c PRIVMSG #x :hi\r\n", std::string(":a!b@c PRIVMSG #x :hi\r\n")},
        ReceiveCase{"Jis", "PRIVMSG #x :" + kJisA + "\r\n", std::string("PRIVMSG #x :あ\r\n")},
        ReceiveCase{"JisOldKanjiEscape", "PRIVMSG #x :\x1b$@\x24\x22\x1b(J",
                    std::string("PRIVMSG #x :あ")},
        // A line with only the ASCII escape is JIS too: the escape is read, not shown.
        ReceiveCase{"JisAsciiEscapeOnly", "PRIVMSG #x :\x1b(Babc", std::string("PRIVMSG #x :abc")},
        // A JIS escape decides even with 8-bit half-width katakana before it.
        ReceiveCase{"JisAfterHalfWidthKana", "\xb1 " + kJisA, std::string("ｱ あ")},
        ReceiveCase{"Utf8", ":n!u@h PRIVMSG #x :" + kUtf8A + "①ⅰ\r\n",
                    std::string(":n!u@h PRIVMSG #x :あ①ⅰ\r\n")},
        ReceiveCase{"Utf8Emoji", "PRIVMSG #x :a\xf0\x9f\x98\x80", "PRIVMSG #x :a😀"},
        ReceiveCase{"Utf8BeyondCodePage932", "café 한국어 𠮷", "café 한국어 𠮷"},
        // Stray ASCII designations make no JIS line of UTF-8 text: they are dropped, the text
        // kept; a two-byte designation makes it JIS.
        ReceiveCase{"Utf8WithStrayAsciiEscapes", "PRIVMSG #x :\x1b(Bcafé 😀\x1b(J!",
                    "PRIVMSG #x :café 😀!"},
        ReceiveCase{"JisKatakanaEscape", "\x1b(I\x31\x32\x1b(B", "ｱｲ"},
        ReceiveCase{"Utf8HalfWidthKatakana", "\xef\xbd\xb1", std::string("ｱ")},
        // Not valid UTF-8: Tamzu's own detection.
        ReceiveCase{"ShiftJis", "PRIVMSG #x :\x82\xa0\x87\x40", std::string("PRIVMSG #x :あ①")},
        ReceiveCase{"EucJp", "PRIVMSG #x :" + kEucA + "\r\n", std::string("PRIVMSG #x :あ\r\n")},
        // Broken UTF-8 is no UTF-8: detection reads it as Shift_JIS (unchanged) or EUC-JP.
        ReceiveCase{"Utf8TruncatedIsShiftJis", "\xe3\x81\x82\xe3\x81", "縺ゅ〓"},
        ReceiveCase{"OverlongIsEucJp", "\xc0\xaf", std::string("政")}),
    [](const auto& info) { return info.param.name; });

TEST(WireText, TheDecisionsTests) {
    struct Case {
        std::string line;
        bool jis, utf8;
    };
    for (const Case& c : {
             Case{"plain", false, false},
             Case{"\x1b$B", true, false},
             Case{"\x1b$@", true, false},
             Case{"\x1b(B", true, false},
             Case{"\x1b(J", true, false},
             Case{"\x1b(I1", true, false},
             Case{"\x1b$", false, false},
             Case{kUtf8A, false, true},
             Case{"\xc2\x80", false, true},
             Case{"\xf4\x8f\xbf\xbf", false, true},
             Case{"\xf4\x90\x80\x80", false, false},
             Case{"\xed\xa0\x80", false, false},
             Case{"\xe0\x9f\xbf", false, false},
             Case{"\xf0\x8f\xbf\xbf", false, false},
             Case{"\xe3\x81", false, false},
             Case{"\xe3\x41\x82", false, false},
             Case{"\xe3\x81\x41", false, false},
             Case{"\xef\xbd\xb1\xe3\x81\x82", false, true},
             Case{"\x80", false, false},
             Case{"\xff", false, false},
             // An escape found after a lone one, or cut short at the end of the line.
             Case{"a\x1b\x1b$Bb", true, false},
             Case{"PRIVMSG #x :abc\x1b(", false, false},
             // Long ASCII runs are skipped by the word: what follows them is still read, in
             // and across each eight-byte step.
             Case{"PRIVMSG #channel :" + kUtf8A, false, true},
             Case{"PRIVMSG #channel :" + std::string(40, 'x'), false, false},
             Case{"1234567\xe3\x81\x82", false, true},
             Case{"12345678\xe3\x81\x82", false, true},
             Case{"1234567812345678\xe3\x81", false, false},
             Case{"12345678" + kUtf8A + "12345678\xff", false, false},
         }) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        EXPECT_EQ(zephtal::HasJisEscape(c.line), c.jis);
        EXPECT_EQ(zephtal::IsUtf8AboveAscii(c.line), c.utf8);
    }
}

TEST(WireText, OurLinesInEitherEncoding) {
    struct Case {
        std::string text;
        WireEncoding encoding;
        std::string wire;
    };
    for (const Case& c : {
             Case{"PRIVMSG #x :hi\r\n", WireEncoding::Jis, "PRIVMSG #x :hi\r\n"},
             Case{"PRIVMSG #x :あ\r\n", WireEncoding::Jis, "PRIVMSG #x :" + kJisA + "\r\n"},
             Case{"PRIVMSG #x :あ①ⅰ\r\n", WireEncoding::Utf8, "PRIVMSG #x :" + kUtf8A + "①ⅰ\r\n"},
             // Half-width katakana first, which detection would take for EUC-JP.
             Case{"ｱｲ あ", WireEncoding::Utf8, "ｱｲ あ"},
             Case{"ｱｲ あ", WireEncoding::Jis, "\xb1\xb2 " + kJisA},
             Case{"", WireEncoding::Utf8, ""},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Sent(std::string(c.text), c.encoding), c.wire);
    }
}

// What goes out in JIS is what JIS X 0208 holds: the rest is the geta, named once each in
// order; half-width katakana goes full-width. UTF-8 carries everything.
TEST(WireText, SendableText) {
    struct Case {
        std::string text;
        WireEncoding encoding;
        std::string sendable, lost;
    };
    for (const Case& c : {
             Case{"plain", WireEncoding::Jis, "plain", ""},
             Case{"日本語〓です", WireEncoding::Jis, "日本語〓です", ""},
             Case{"ｶﾞｲﾄﾞ ｱｲ", WireEncoding::Jis, "ガイド アイ", ""},
             Case{"あ①ⅰ髙😀café①", WireEncoding::Jis, "あ〓〓〓〓caf〓〓", "①ⅰ髙😀é"},
             Case{"한국어 𠮷", WireEncoding::Jis, "〓〓〓 〓", "한국어𠮷"},
             Case{"あ①ⅰ髙😀café ｱ", WireEncoding::Utf8, "あ①ⅰ髙😀café ｱ", ""},
         }) {
        SCOPED_TRACE(c.text);
        std::string lost = "<unchanged>";
        EXPECT_EQ(zephtal::SendableText(CComponentLoader::Program(), c.text, c.encoding, &lost),
                  c.sendable);
        EXPECT_EQ(lost, c.lost);
        // What is sendable goes out whole: it reads back the same from the wire.
        EXPECT_EQ(Received(Sent(c.sendable, c.encoding)), c.sendable);
    }
}

// Checked eight bytes at a time: an escape or an 8-bit byte anywhere, in a word or in the tail,
// makes a text no plain ASCII; the bytes around ESC do not.
TEST(WireText, PlainAsciiHasNoEscapeAndNoEightBitByte) {
    for (std::size_t at = 0; at < 19; ++at) {
        SCOPED_TRACE(at);
        std::string text(19, 'a');
        EXPECT_TRUE(zephtal::IsPlainAscii(text));
        for (const char c : {'\x1a', '\x1c', '\x3b', '\x7f', '\x01'}) {
            text[at] = c;
            EXPECT_TRUE(zephtal::IsPlainAscii(text)) << int(c);
        }
        for (const char c : {'\x1b', '\x80', '\x9b', '\xff'}) {
            text[at] = c;
            EXPECT_FALSE(zephtal::IsPlainAscii(text)) << int(static_cast<unsigned char>(c));
        }
    }
}

} // namespace
