// Line colours by their beginning, and the runs colour codes make of a line.
#include "views/LineStyle.h"

#include <gtest/gtest.h>

using namespace zephtal;

namespace {

// Each line is sorted twice, once as it arrives now and once as read back from history: the
// program's own prefix is Own now but Other in history, "システム" is Other now but Own in history,
// and "エラー" anywhere after the program's prefix makes the line Error, though not after a user's
// nick.
TEST(LineStyle, ColourByBeginning) {
    struct Case {
        const char* text;
        LineKind now, history;
    };
    for (const Case& c : {
             Case{"Zephtalより >接続しました。\n", LineKind::Own, LineKind::Other},
             Case{"Zephtalより >エラー = 接続を試みましたが…\n", LineKind::Error, LineKind::Other},
             Case{"Zephtalより >a エラー b\n", LineKind::Error, LineKind::Other},
             Case{"サーバより >bobさんが入室しました。\n", LineKind::Server, LineKind::Server},
             Case{"サーバ応答より >Welcome\n", LineKind::ServerReply, LineKind::ServerReply},
             Case{"サーバ応答 >x\n", LineKind::ServerReply, LineKind::ServerReply},
             Case{"システム >x\n", LineKind::Other, LineKind::Own},
             Case{"bob >エラー\n", LineKind::Other, LineKind::Other},
         }) {
        EXPECT_EQ(ClassifyLine(QString::fromUtf8(c.text)), c.now) << c.text;
        EXPECT_EQ(ClassifyHistoryLine(QString::fromUtf8(c.text)), c.history) << c.text;
    }
}

// Flattens each ColourRun into a (text, colour) pair so a whole expected vector can be compared in
// one EXPECT_EQ and printed when it fails.
std::vector<std::pair<QString, int>> Runs(const QString& text) {
    std::vector<std::pair<QString, int>> out;
    for (const ColourRun& r : SplitColourCodes(text))
        out.emplace_back(r.text, r.colour);
    return out;
}

using R = std::vector<std::pair<QString, int>>;

// The literals are split after each \x03 because a hex escape would otherwise take in the digits
// that follow it. Trace of the second case: "4" is the foreground, ",1" is read and dropped as
// background, "red word" is colour 4, and the line break goes back to B.
TEST(LineStyle, ColourCodes) {
    struct Case {
        const char* name;
        QString text;
        R runs;
    };
    // The colour of text outside any colour code.
    const int B = kBaseColour;
    for (const Case& c : {
             Case{"plain", "bob >hi\n", R{{"bob >hi\n", B}}},
             Case{"foreground and ignored background",
                  "bob >\x03"
                  "4,1red word\n",
                  R{{"bob >", B}, {"red word", 4}, {"\n", B}}},
             Case{"two codes",
                  "\x03"
                  "12first \x03"
                  "3second",
                  R{{"first ", 12}, {"second", 3}}},
             Case{"code followed by a code colours nothing",
                  "a\x03\x03"
                  "5x",
                  R{{"a", B}, {"x", 5}}},
             Case{"code at the very end shows nothing", "a\x03", R{{"a", B}}},
             // A code without a number ends the colour run, whatever comes after it.
             Case{"bare code ends the colour",
                  "\x03"
                  "4red\x03plain",
                  R{{"red", 4}, {"plain", B}}},
             Case{"bare code at the start is the base colour", "\x03plain", R{{"plain", B}}},
             Case{"bare code before a comma takes nothing",
                  "\x03"
                  "12blue\x03,5 plain",
                  R{{"blue", 12}, {",5 plain", B}}},
             Case{"bare code before a space",
                  "\x03"
                  "3green\x03 plain",
                  R{{"green", 3}, {" plain", B}}},
             Case{"colour 0 still needs its number",
                  "\x03"
                  "0white\x03"
                  "00white",
                  R{{"white", 0}, {"white", 0}}},
             Case{"segment ends at the line break",
                  "\x03"
                  "4red\nplain",
                  R{{"red", 4}, {"\n", B}, {"plain", B}}},
             // A private page's lines end in CR LF: kept together, it is one line break.
             Case{"CR LF stays one break",
                  "bob >\x03"
                  "4red\r\n",
                  R{{"bob >", B}, {"red", 4}, {"\r\n", B}}},
             // Japanese text has full-width digits; they are text, not a colour number.
             Case{"a full-width digit is text", QStringLiteral("\x03５時に"),
                  R{{QStringLiteral("５時に"), B}}},
             Case{"beyond the table gives the base colour",
                  "\x03"
                  "99x\x03"
                  "16y",
                  R{{"x", B}, {"y", B}}},
             Case{"endless digits do not overflow", "\x03" + QString(400, '9') + "z", R{{"z", B}}},
             Case{"other control characters stay",
                  "\x02"
                  "bold\x1f",
                  R{{"\x02"
                     "bold\x1f",
                     B}}},
         }) {
        // Whole vectors are compared, so an empty run, such as the one between two codes in a row,
        // must not be emitted.
        EXPECT_EQ(Runs(c.text), c.runs) << c.name;
    }
}

// Indices 0 to 15 map to fixed RGB values; 16 and -1 give an invalid QColor rather than a clamped
// table entry.
TEST(LineStyle, ColourTableAndOutside) {
    EXPECT_EQ(IrcColour(4), QColor(255, 0, 0));
    EXPECT_EQ(IrcColour(12), QColor(0, 0, 255));
    EXPECT_EQ(IrcColour(15), QColor(192, 192, 192));
    EXPECT_FALSE(IrcColour(16).isValid());
    EXPECT_FALSE(IrcColour(-1).isValid());
}

} // namespace
