// The line framer on its own: lines put together across reads, and the bound on a line that
// never ends, whatever the pieces the bytes arrive in.
#include "irc/LineFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FramingCase {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
};

std::vector<std::string> Frame(CLineFramer& framer, const std::vector<std::string>& pieces) {
    std::vector<std::string> lines;
    for (const std::string& piece : pieces)
        framer.Append(piece.data(), piece.size(), [&](const std::string& line) {
            lines.push_back(line);
            return true;
        });
    return lines;
}

const std::string kLong(CLineFramer::kMaxLine + 1, 'x');
const std::string kLongest(CLineFramer::kMaxLine - 1, 'y');

class LineFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(LineFraming, DeliversWholeLinesOnly) {
    CLineFramer framer;
    EXPECT_EQ(Frame(framer, GetParam().pieces), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Irc, LineFraming,
    ::testing::Values(FramingCase{"SeveralInOnePiece", {"a\r\nb\r\nc"}, {"a\r\n", "b\r\n"}},
                      FramingCase{
                          "OneSplitByteByByte", {"P", "I", "N", "G", "\r", "\n"}, {"PING\r\n"}},
                      FramingCase{"EmptyLinesKept", {"\n\r\n"}, {"\n", "\r\n"}},
                      FramingCase{"LongestLineKept", {kLongest + "\n"}, {kLongest + "\n"}},
                      // Too long in one piece, or grown too long across pieces: dropped up to its
                      // LF, and the next line arrives whole.
                      FramingCase{"OverlongInOnePiece", {kLong + "\nnext\n"}, {"next\n"}},
                      FramingCase{"OverlongAcrossPieces",
                                  {kLong.substr(0, 1000), kLong.substr(1000), "tail\nnext\n"},
                                  {"next\n"}}),
    [](const ::testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

TEST(LineFramer, HoldsNoMoreThanItsBoundForALineThatNeverEnds) {
    CLineFramer framer;
    const std::string piece(4096, 'z');
    for (int i = 0; i < 64; ++i) // four times the bound
        Frame(framer, {piece});
    EXPECT_LE(framer.Pending(), CLineFramer::kMaxLine);
    EXPECT_EQ(Frame(framer, {"\nafter\n"}), std::vector<std::string>{"after\n"});
}

TEST(LineFramer, StopsWhenTheReceiverSaysSo) {
    CLineFramer framer;
    std::vector<std::string> lines;
    const std::string bytes = "one\ntwo\nthree\n";
    framer.Append(bytes.data(), bytes.size(), [&](const std::string& line) {
        lines.push_back(line);
        return false; // the connection went away with the first line
    });
    EXPECT_EQ(lines, std::vector<std::string>{"one\n"});
    EXPECT_EQ(framer.Pending(), 0u);
}

} // namespace
