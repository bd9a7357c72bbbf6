// The crossing between the program's UTF-8 and the Shift_JIS of the stored files.
#include "platform/ShiftJis.h"
#include "platform/Utf8.h"
#include "support/IconvOracle.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>

using zephtal::SjisToUtf8;
using zephtal::Utf8ToSjis;

TEST(ShiftJis, TextCrossesBothWaysUnchanged) {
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
        EXPECT_EQ(Utf8ToSjis(c.utf8), c.sjis) << c.utf8;
        EXPECT_EQ(SjisToUtf8(c.sjis), c.utf8) << c.utf8;
    }
}

TEST(ShiftJis, WhatShiftJisCannotHoldIsTheGetaNotDropped) {
    const std::string geta = "\x81\xAC";
    EXPECT_EQ(Utf8ToSjis("a😀b"), "a" + geta + "b"); // no such character in Shift_JIS
    EXPECT_EQ(Utf8ToSjis("café"), "caf" + geta);
    EXPECT_EQ(Utf8ToSjis("𠮷野家"), geta + "\x96\xEC\x89\xC6"); // beyond the BMP: one geta
    EXPECT_EQ(Utf8ToSjis("a\xff"
                         "b"),
              "a" + geta + "b"); // not UTF-8
    EXPECT_EQ(SjisToUtf8("a\x82"), "a\xEF\xBF\xBD");
    const std::string longText(100000, 'x');
    EXPECT_EQ(Utf8ToSjis(longText + "あ"), longText + "\x82\xa0");
}

TEST(Utf8, CaseFoldingAndCutsKeepCharactersWhole) {
    EXPECT_EQ(zephtal::UpperAscii("#café-ｃ😀z"), "#CAFé-ｃ😀Z");
    EXPECT_TRUE(zephtal::EqualsIgnoringAsciiCase("Version", "VERSION"));
    EXPECT_FALSE(zephtal::EqualsIgnoringAsciiCase("ｖ", "Ｖ"));
    const std::string text = "a😀b";
    EXPECT_EQ(zephtal::Utf8CharLength(text, 0), 1u);
    EXPECT_EQ(zephtal::Utf8CharLength(text, 1), 4u);
    for (std::size_t at = 1; at <= 4; ++at)
        EXPECT_EQ(zephtal::Utf8CutBefore(text, at), at == 1 || at == 5 ? at : 1u) << at;
    EXPECT_EQ(zephtal::Utf8CutBefore(text, 5), 5u);
    EXPECT_EQ(zephtal::Utf8CutBefore(text, 99), text.size());
}

// Every character decodes with its length, ASCII as well as the longer forms; a byte that starts
// no well-formed character decodes to nothing.
TEST(Utf8, DecodesEachCharacterOrNothing) {
    struct Case {
        std::string text;
        std::optional<char32_t> character;
        std::size_t length;
    };
    const Case cases[] = {
        {"A", U'A', 1},
        {"\x7f", U'\x7f', 1},
        {"é", U'é', 2},
        {"語", U'語', 3},
        {"😀", U'😀', 4},
        {"\x80", std::nullopt, 0},
        {"\xc0\x80", std::nullopt, 0},
        {"\xe8\xaa", std::nullopt, 0},
        {"\xed\xa0\x80", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::size_t length = 0;
        EXPECT_EQ(zephtal::DecodeUtf8(c.text, 0, &length), c.character);
        if (c.character) {
            EXPECT_EQ(length, c.length);
        }
    }
}

// Every character of the Basic Multilingual Plane becomes what iconv's CP932 makes of it, or the
// geta where iconv has nothing; above it and in broken UTF-8 only the geta.
TEST(ShiftJis, EveryCharacterAsIconvWritesIt) {
    std::string mismatches;
    for (char32_t c = 1; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::string utf8 = QString(QChar(char16_t(c))).toStdString();
        const std::optional<std::string> expected = testsupport::Iconv("CP932", "UTF-8", utf8);
        if (Utf8ToSjis(utf8) != expected.value_or("\x81\xAC") && mismatches.size() < 200)
            mismatches += " U+" + QString::number(uint(c), 16).toStdString();
    }
    EXPECT_EQ(mismatches, "");
    EXPECT_EQ(Utf8ToSjis(std::string("a\0b", 3)), std::string("a\0b", 3));
    for (const char* broken :
         {"\xed\xa0\x80", "\xc0\xaf", "\xe3\x81", "\xf4\x90\x80\x80", "\x80\x80"})
        EXPECT_EQ(Utf8ToSjis(std::string("x") + broken + "y"), "x\x81\xACy")
            << testing::PrintToString(broken);
}
