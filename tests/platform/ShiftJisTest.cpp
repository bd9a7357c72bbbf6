#include "platform/ShiftJis.h"

#include <gtest/gtest.h>

using zephtal::Sjis;
using zephtal::SjisToUtf8;

TEST(ShiftJis, ProgramTextsBecomeCodePage932) {
    struct Case {
        const char* utf8;
        std::string sjis;
    };
    for (const Case& c : {
             Case{"", ""}, Case{"abc\r\n", "abc\r\n"},
             Case{"Zephtalより >", "Zephtal\x82\xe6\x82\xe8 >"}, Case{"不明", "\x95\x73\x96\xbe"},
             Case{"ﾌﾟﾛﾊﾟﾃｨ", "\xcc\xdf\xdb\xca\xdf\xc3\xa8"},
             Case{"①～", "\x87\x40\x81\x60"}, // vendor characters of code page 932
         }) {
        EXPECT_EQ(Sjis(c.utf8), c.sjis) << c.utf8;
        EXPECT_EQ(SjisToUtf8(c.sjis), c.utf8) << c.utf8;
    }
}

TEST(ShiftJis, UnrepresentableAndBrokenInputIsMarkedNotDropped) {
    EXPECT_EQ(Sjis("a😀b"), "a?b"); // no such character in Shift_JIS
    EXPECT_EQ(Sjis("a\xff"
                   "b"),
              "a?b"); // not UTF-8
    EXPECT_EQ(SjisToUtf8("a\x82"), "a\xEF\xBF\xBD");
    const std::string longText(100000, 'x');
    EXPECT_EQ(Sjis(longText + "あ"), longText + "\x82\xa0");
}
