// The transcript as the user sees it: the runs of colour and weight a line becomes, the links it
// holds, the fonts and the bound on its length. Runs are read back from the page's own store,
// the picture from the widget as painted.
#include "views/TranscriptCtrl.h"

#include "support/EventLoop.h"
#include "views/Look.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <vector>

using namespace zephtal;

namespace {

// Seven distinct colours, so each kind of line can be told apart by its colour alone; the tests
// read them back by field name, not by position.
const LineColours kColours{QColor(10, 10, 10), QColor(0, 0, 200), QColor(0, 100, 0),
                           QColor(20, 20, 20), QColor(190, 0, 0), QColor(0, 0, 255),
                           QColor(Qt::white)};
// The colour given for text with no colour code; it differs from every table colour, so a run in
// it is plainly uncoloured.
const QColor kBase(60, 60, 60);

// One stretch of text in a single colour and weight; the defaulted == lets EXPECT_EQ compare whole
// vectors of runs.
struct TextRun {
    QString text;
    QColor colour;
    bool bold;
    bool operator==(const TextRun&) const = default;
};

// Lets gtest print a run on failure as its text, its colour name and " bold" when bold, instead of
// raw bytes.
void PrintTo(const TextRun& run, std::ostream* os) {
    *os << '"' << run.text.toStdString() << "\" " << run.colour.name().toStdString()
        << (run.bold ? " bold" : "");
}

// The visible runs of the whole text, line breaks left out, neighbours of one look joined.
std::vector<TextRun> Runs(const CTranscriptCtrl& transcript) {
    // Neighbouring runs are joined even across line ends, so two lines in the same look come back
    // as one run with no break between them. The tests therefore do not depend on how the control
    // splits a line.
    std::vector<TextRun> runs;
    for (int line = 0; line < transcript.HeldLines(); ++line) {
        for (const ShownRun& shown : transcript.LineRuns(line)) {
            const TextRun run{shown.text, shown.colour, shown.bold};
            // Colour and weight alone decide the join; text is never compared.
            if (!runs.empty() && runs.back().colour == run.colour && runs.back().bold == run.bold)
                runs.back().text += run.text;
            else
                runs.push_back(run);
        }
    }
    return runs;
}

// One fixed family and size for every page, so layout sizes agree from test to test; the flag sets
// only the page's weight.
QFont Font(bool bold) {
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPointSize(10);
    font.setBold(bold);
    return font;
}

// emphasis is passed to AppendRun; boldFont sets the page font's weight; expected is what Runs
// must return.
struct ColourCase {
    const char* name;
    QString text;
    bool emphasis;
    bool boldFont;
    std::vector<TextRun> expected;
};

// Names a failing case by its name alone.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ColourCodeTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourCodeTest, RunsOfColourAndWeight) {
    const ColourCase& c = GetParam();
    CTranscriptCtrl transcript(kColours, Font(c.boldFont));
    transcript.AppendRun(c.text, kBase, c.emphasis);
    EXPECT_EQ(Runs(transcript), c.expected);
}

// The character with code 3, which starts a colour code. The cases below show the digits after it
// picking a table colour (4 red, 12 blue, 3 green, 0 white), a comma and second number being
// dropped, and a code without digits returning to kBase.
const QString C = QString(QChar(3));
// The table's red (255, 0, 0) is too light for a white page and is drawn a shade darker; blue and
// green pass as they are.
const QColor kRed = WithContrast(QColor(255, 0, 0), Qt::white);
// The table's blue and green, used as they are.
const QColor kBlue(0, 0, 255), kGreen(0, 128, 0);

// Each case's name becomes its test name, so names must stay valid identifiers. In
// CodeRightAfterCodeColoursNothing the first C has no digits and ends a colour that never began,
// and the second starts red. A number past the table, such as 99, gives kBase. Control characters
// 2 and 15 are kept as text, because only code 3 is read. Emphasis turns the page's weight round:
// regular becomes bold and bold becomes regular.
INSTANTIATE_TEST_SUITE_P(
    Lines, ColourCodeTest,
    ::testing::Values(
        ColourCase{
            "ForegroundWithIgnoredBackground",
            QStringLiteral("太郎> ") + C + QStringLiteral("4,1赤い字\n"),
            false,
            false,
            {{QStringLiteral("太郎> "), kBase, false}, {QStringLiteral("赤い字"), kRed, false}}},
        ColourCase{
            "TwoCodesInALine",
            C + QStringLiteral("12first ") + C + QStringLiteral("3second\n"),
            false,
            false,
            {{QStringLiteral("first "), kBlue, false}, {QStringLiteral("second"), kGreen, false}}},
        ColourCase{"CodeRightAfterCodeColoursNothing",
                   QStringLiteral("a") + C + C + QStringLiteral("4b\n"),
                   false,
                   false,
                   {{QStringLiteral("a"), kBase, false}, {QStringLiteral("b"), kRed, false}}},
        ColourCase{"CodeAtTheEndShowsNothing",
                   QStringLiteral("end") + C,
                   false,
                   false,
                   {{QStringLiteral("end"), kBase, false}}},
        ColourCase{
            "CodeWithoutDigitsEndsTheColour",
            C + QStringLiteral("4red ") + C + QStringLiteral("plain\n"),
            false,
            false,
            {{QStringLiteral("red "), kRed, false}, {QStringLiteral("plain"), kBase, false}}},
        ColourCase{"CodeWithoutDigitsAtTheStartIsTheBase",
                   C + QStringLiteral("x"),
                   false,
                   false,
                   {{QStringLiteral("x"), kBase, false}}},
        ColourCase{"ColourZeroIsWhiteMadeGreyOnTheWhitePage",
                   C + QStringLiteral("0x"),
                   false,
                   false,
                   {{QStringLiteral("x"), QColor(0x76, 0x76, 0x76), false}}},
        ColourCase{"NumberAboveFifteenGivesTheBase",
                   C + QStringLiteral("99big"),
                   false,
                   false,
                   {{QStringLiteral("big"), kBase, false}}},
        ColourCase{"ColourEndsAtTheLineBreak",
                   C + QStringLiteral("4red\nplain\n"),
                   false,
                   false,
                   {{QStringLiteral("red"), kRed, false}, {QStringLiteral("plain"), kBase, false}}},
        ColourCase{"CodesAroundCharactersBeyondTheBasicPlane",
                   C + QStringLiteral("4😀👍🏽") + C + QStringLiteral("12𠮷") + C +
                       QStringLiteral("e\u0301"),
                   false,
                   false,
                   {{QStringLiteral("😀👍🏽"), kRed, false},
                    {QStringLiteral("𠮷"), kBlue, false},
                    {QStringLiteral("e\u0301"), kBase, false}}},
        ColourCase{"OtherControlsStayAsText",
                   QStringLiteral("\x02"
                                  "bold\x0f"),
                   false,
                   false,
                   {{QStringLiteral("\x02"
                                    "bold\x0f"),
                     kBase, false}}},
        ColourCase{"EmphasisMakesRegularBold",
                   QStringLiteral("a") + C + QStringLiteral("4b"),
                   true,
                   false,
                   {{QStringLiteral("a"), kBase, true}, {QStringLiteral("b"), kRed, true}}},
        ColourCase{"EmphasisMakesBoldRegular",
                   QStringLiteral("hit"),
                   true,
                   true,
                   {{QStringLiteral("hit"), kBase, false}}},
        ColourCase{"BoldFontWithoutEmphasis",
                   QStringLiteral("plain"),
                   false,
                   true,
                   {{QStringLiteral("plain"), kBase, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A private page's lines end in CR LF; with a colour code in the line it must still be one
// line break, not a blank line after it.
TEST(TranscriptTest, CrLfEndsAColouredLineLikeAPlainOne) {
    CTranscriptCtrl plain(kColours, Font(false));
    plain.AppendRun(QStringLiteral("bob >plain\r\n"), kBase, false);
    plain.AppendRun(QStringLiteral("bob >next\r\n"), kBase, false);
    CTranscriptCtrl coloured(kColours, Font(false));
    coloured.AppendRun(QStringLiteral("bob >") + C + QStringLiteral("4red\r\n"), kBase, false);
    coloured.AppendRun(QStringLiteral("bob >next\r\n"), kBase, false);
    // The CR LF after the coloured line must not leave an extra empty line to hold, so both pages
    // hold the same number of lines.
    EXPECT_EQ(coloured.HeldLines(), plain.HeldLines());
    // LineCount counts finished lines only, so the two lines ended by CR LF make 2.
    EXPECT_EQ(coloured.LineCount(), 2);
    EXPECT_EQ(coloured.LineText(1), QStringLiteral("bob >next"));
}

// Every kind of line break ends a line, blank lines stay, and text after the last break waits
// for the rest of its line.
TEST(TranscriptTest, LineBreaksMakeLines) {
    // The pieces are appended in order. text is what Text() must return, with CR LF and lone CR
    // both turned into \n. finished is LineCount, which leaves out an unfinished last line.
    struct Case {
        std::vector<QString> pieces;
        QString text;
        int finished;
    };
    // For example, "a\r\n\r\nb" gives "a", an empty line and an unfinished "b": 2 finished lines.
    // "ha" followed by "lf\n" joins into a single line, "half", before the blank line.
    const Case cases[] = {
        {{QStringLiteral("a\n\nb\n")}, QStringLiteral("a\n\nb\n"), 3},
        {{QStringLiteral("a\r\n\r\nb")}, QStringLiteral("a\n\nb"), 2},
        {{QStringLiteral("a\rb\n")}, QStringLiteral("a\nb\n"), 2},
        {{QStringLiteral("ha"), QStringLiteral("lf\n"), QStringLiteral("\n")},
         QStringLiteral("half\n\n"),
         2},
        {{QStringLiteral("open")}, QStringLiteral("open"), 0},
    };
    for (const Case& c : cases) {
        CTranscriptCtrl transcript(kColours, Font(false));
        for (const QString& piece : c.pieces)
            transcript.AppendRun(piece, kBase, false);
        EXPECT_EQ(transcript.Text(), c.text) << c.pieces.front().toStdString();
        EXPECT_EQ(transcript.LineCount(), c.finished) << c.pieces.front().toStdString();
        // CharacterCount counts the stored text, so a CR LF counts as one character.
        EXPECT_EQ(transcript.CharacterCount(), c.text.size());
    }
}

// AddLine puts its first argument down as the stamp, in blue, and colours the rest by how it
// begins: the program's own prefix followed by the error word gives error, without that word own,
// the two server prefixes give server and serverReply, and a nick followed by "> " gives other
// even when the error word comes later.
TEST(TranscriptTest, LineIsStampedInBlueAndColouredByItsBeginning) {
    struct Case {
        QString text;
        QColor colour;
    };
    const Case cases[] = {
        {QStringLiteral("Zephtalより >エラー = 接続できません\n"), kColours.error},
        {QStringLiteral("Zephtalより >接続しました\n"), kColours.own},
        {QStringLiteral("サーバより >Welcome\n"), kColours.server},
        {QStringLiteral("サーバ応答 >No such nick\n"), kColours.serverReply},
        {QStringLiteral("花子> エラーではありません\n"), kColours.other},
    };
    for (const Case& c : cases) {
        CTranscriptCtrl transcript(kColours, Font(false));
        transcript.AddLine(QStringLiteral("12:34 "), c.text, false);
        const std::vector<TextRun> runs = Runs(transcript);
        // A line must come back as two runs, stamp and body, never merged or split further.
        ASSERT_EQ(runs.size(), 2u) << c.text.toStdString();
        EXPECT_EQ(runs[0], (TextRun{QStringLiteral("12:34 "), QColor(0, 0, 255), false}));
        EXPECT_EQ(runs[1].colour, c.colour) << c.text.toStdString();
    }
}

TEST(TranscriptTest, HistorySkipsShortLinesAndTheUnfinishedLast) {
    CTranscriptCtrl transcript(kColours, Font(false));
    // Five history lines: a short one ("ab") and an unfinished last one, with no break after it.
    transcript.LoadHistory(QStringLiteral("10:00 システム >接続\r\n"
                                          "ab\r\n"
                                          "10:01 サーバより >ようこそ\r\n"
                                          "10:02 太郎> こんにちは\r\n"
                                          "10:03 書きかけ"));
    // Only the three full-length lines ended by CR LF are kept, and each break becomes \n.
    EXPECT_EQ(transcript.Text(), QStringLiteral("10:00 システム >接続\n"
                                                "10:01 サーバより >ようこそ\n"
                                                "10:02 太郎> こんにちは\n"));
    const QColor stamp(0, 0, 255);
    // Every kept history line is split into its stamp and its body, and the body is coloured by
    // kind, as AddLine does.
    EXPECT_EQ(
        Runs(transcript),
        (std::vector<TextRun>{{QStringLiteral("10:00 "), stamp, false},
                              {QStringLiteral("システム >接続"), kColours.own, false},
                              {QStringLiteral("10:01 "), stamp, false},
                              {QStringLiteral("サーバより >ようこそ"), kColours.server, false},
                              {QStringLiteral("10:02 "), stamp, false},
                              {QStringLiteral("太郎> こんにちは"), kColours.other, false}}));
}

TEST(TranscriptTest, KeepsTheNewestLinesOnly) {
    CTranscriptCtrl transcript(kColours, Font(false));
    // Adds lines numbered from `from` up to `to`, excluding `to`, each with a stamp and a break.
    const auto add = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            transcript.AddLine(QStringLiteral("00:00 "), QStringLiteral("line %1\n").arg(i), false);
    };
    add(0, CTranscriptCtrl::kMaxLines);
    EXPECT_EQ(transcript.LineCount(), CTranscriptCtrl::kMaxLines) << "nothing lost up to the bound";

    // The page is filled to the bound and then given 25 more lines, which forces at least one
    // trim.
    const int total = CTranscriptCtrl::kMaxLines + 25;
    add(CTranscriptCtrl::kMaxLines, total);
    const int held = transcript.LineCount();
    EXPECT_LE(held, CTranscriptCtrl::kMaxLines);
    // A trim drops a block of old lines at a time, so the count lies between kMaxLines -
    // kTrimLines and kMaxLines rather than sitting at the bound.
    EXPECT_GE(held, CTranscriptCtrl::kMaxLines - CTranscriptCtrl::kTrimLines);
    // The newest lines, in order, without a gap.
    EXPECT_EQ(transcript.LineText(0), QStringLiteral("00:00 line %1").arg(total - held));
    EXPECT_EQ(transcript.LineText(held - 1), QStringLiteral("00:00 line %1").arg(total - 1));
    EXPECT_EQ(transcript.HeldLines(), held) << "no unfinished line after the last break";

    // Three more bounds' worth of lines trims again and again and never climbs past kMaxLines.
    add(total, total + 3 * CTranscriptCtrl::kMaxLines);
    EXPECT_LE(transcript.LineCount(), CTranscriptCtrl::kMaxLines) << "held at the bound for good";
}

TEST(TranscriptTest, ReadingOlderLinesKeepsThemInViewWhenTheOldestGo) {
    CTranscriptCtrl transcript(kColours, Font(false));
    transcript.resize(300, 200);
    // Shown, so the scroll bar and the place under a point are real.
    transcript.show();
    for (int i = 0; i < CTranscriptCtrl::kMaxLines; ++i)
        transcript.AddLine(QStringLiteral("00:00 "), QStringLiteral("line %1\n").arg(i), false);
    QScrollBar* bar = transcript.verticalScrollBar();
    bar->setValue(9000);
    const auto shownAtTop = [&] {
        // PlaceAt gives the place under a viewport point; its line is the line drawn there.
        return transcript.LineText(transcript.PlaceAt(QPoint(2, 2)).line);
    };
    const QString shown = shownAtTop();
    ASSERT_EQ(shown, QStringLiteral("00:00 line 9000"));
    // One more line passes the bound, so the oldest lines are trimmed. The scroll value must drop
    // by as many lines as went, or the view would jump forward.
    transcript.AddLine(QStringLiteral("00:00 "), QStringLiteral("one more\n"), false);
    ASSERT_LT(transcript.LineCount(), CTranscriptCtrl::kMaxLines);
    EXPECT_EQ(shownAtTop(), shown);
    EXPECT_EQ(transcript.LineText(transcript.FirstShownLine()), shown);
}

TEST(TranscriptTest, FontChangeKeepsColoursAndTurnsEmphasisRound) {
    CTranscriptCtrl transcript(kColours, Font(false));
    transcript.AppendRun(C + QStringLiteral("4red\n"), kBase, false);
    transcript.AppendRun(QStringLiteral("keyword hit\n"), kBase, true);
    // Switching to a bold font keeps every colour, and emphasis stays the opposite of the page's
    // weight: the emphasised line turns regular.
    transcript.SetDisplayFont(Font(true));
    EXPECT_EQ(Runs(transcript),
              (std::vector<TextRun>{{QStringLiteral("red"), kRed, true},
                                    {QStringLiteral("keyword hit"), kBase, false}}));
    // Back on a regular font, the weights swap again.
    transcript.SetDisplayFont(Font(false));
    EXPECT_EQ(Runs(transcript),
              (std::vector<TextRun>{{QStringLiteral("red"), kRed, false},
                                    {QStringLiteral("keyword hit"), kBase, true}}));
}

TEST(TranscriptTest, OnlyWebAndMailAddressesCanBeOpened) {
    struct Case {
        QString text;
        QString opens; // empty: refused
    };
    const Case cases[] = {
        {QStringLiteral("https://example.jp/path?q=1"),
         QStringLiteral("https://example.jp/path?q=1")},
        {QStringLiteral("http://example.com"), QStringLiteral("http://example.com")},
        {QStringLiteral("ftp://ftp.example.org/pub"), QStringLiteral("ftp://ftp.example.org/pub")},
        {QStringLiteral("www.example.com/a"), QStringLiteral("http://www.example.com/a")},
        {QStringLiteral("mailto:taro@example.jp"), QStringLiteral("mailto:taro@example.jp")},
        {QStringLiteral("https://ja.wikipedia.org/wiki/日本語"),
         QStringLiteral("https://ja.wikipedia.org/wiki/日本語")},
        {QStringLiteral("file:///etc/passwd"), {}},
        {QStringLiteral("javascript:alert(1)"), {}},
        {QStringLiteral("smb://host/share"), {}},
        {QStringLiteral("http://"), {}},
        {QStringLiteral("mailto:"), {}},
        {QStringLiteral("/usr/bin/xterm"), {}},
    };
    for (const Case& c : cases) {
        const std::optional<QUrl> url = LinkTarget(c.text);
        // An accepted URL must come back in this exact string form, with non-ASCII path characters
        // kept as they are.
        EXPECT_EQ(url ? url->toString() : QString(), c.opens) << c.text.toStdString();
    }
}

// A click on the middle of the first occurrence of `text`.
void ClickOn(CTranscriptCtrl& transcript, const QString& text) {
    // Text() offsets map through PlaceOfOffset to a place and through PlaceRect to that place's
    // caret box. The click lands 2 px past the caret at the middle character of `text`, halfway
    // down its row.
    const qsizetype at = transcript.Text().indexOf(text);
    ASSERT_GE(at, 0);
    const QRect caret = transcript.PlaceRect(transcript.PlaceOfOffset(int(at + text.size() / 2)));
    ASSERT_FALSE(caret.isEmpty());
    QTest::mouseClick(transcript.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(caret.x() + 2, caret.center().y()));
}

TEST(TranscriptTest, ClickingALinkOpensOnlyThatAddress) {
    CTranscriptCtrl transcript(kColours, Font(false));
    std::vector<QUrl> opened;
    // The opener is called instead of opening anything, so each call is recorded in order.
    transcript.SetLinkOpener([&](const QUrl& url) { opened.push_back(url); });
    transcript.resize(600, 200);
    transcript.show();
    // On one line, a refused file: address and the plain word between the two links get clicks
    // that must not open anything. The links end at the Japanese full stop and at the comma.
    transcript.AddLine(QStringLiteral("12:00 "),
                       QStringLiteral("太郎> 見て https://example.jp/a。file:///etc/passwd "
                                      "ここ www.example.com, 以上\n"),
                       false);
    ClickOn(transcript, QStringLiteral("example.jp"));
    ClickOn(transcript, QStringLiteral("passwd"));
    ClickOn(transcript, QStringLiteral("ここ"));
    ClickOn(transcript, QStringLiteral("www.example"));
    // Four clicks and two opens: the https address, then the www address turned into http.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://example.jp/a")));
    EXPECT_EQ(opened[1], QUrl(QStringLiteral("http://www.example.com")));
}

TEST(TranscriptTest, EachWheelMessageScrollsOneLine) {
    CTranscriptCtrl transcript(kColours, Font(false));
    transcript.resize(300, 150);
    transcript.show();
    for (int i = 0; i < 100; ++i)
        transcript.AddLine(QStringLiteral("00:00 "), QStringLiteral("line %1\n").arg(i), false);
    QScrollBar* bar = transcript.verticalScrollBar();
    bar->setValue(50);
    // Sends one wheel event with no pixel delta and `delta` as the vertical angle delta. 120 is
    // one notch, and a negative delta turns towards the user.
    const auto wheel = [&](int delta) {
        const QPointF at(10, 10);
        QWheelEvent event(at, transcript.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(transcript.viewport(), &event);
    };
    wheel(-480); // a fast turn towards the user is still one line
    // Even four notches in one event move the view by a single line down.
    EXPECT_EQ(bar->value(), 51);
    wheel(120);
    wheel(120);
    // Two events upwards move two lines up, from 51 to 49.
    EXPECT_EQ(bar->value(), 49);
    bar->setValue(bar->maximum());
    const int bottom = bar->value();
    wheel(-120);
    // At the maximum, a wheel turn downwards must leave the value where it is.
    EXPECT_EQ(bar->value(), bottom) << "no scrolling past the end";
}

// A shown page of numbered lines.
class ShownPageTest : public ::testing::Test {
protected:
    // Each test starts with a page shown at 300 by 200, so lines are laid out and carets have
    // boxes.
    ShownPageTest() : transcript(kColours, Font(false)) {
        transcript.resize(300, 200);
        transcript.show();
    }
    void Add(int from, int to) {
        for (int i = from; i < to; ++i)
            transcript.AddLine(QStringLiteral("00:00 "), QStringLiteral("line %1\n").arg(i), false);
    }
    // How many one-row lines the viewport holds.
    int Rows() const {
        // One row more than fit whole, to count the part-shown row at the bottom.
        return transcript.viewport()->height() / QFontMetrics(transcript.font()).lineSpacing() + 1;
    }
    // The point at the caret's left edge, `into` characters into the first occurrence of `text`,
    // halfway down its row. A press there falls on the boundary before that character.
    QPoint On(const QString& text, int into) const {
        const qsizetype at = transcript.Text().indexOf(text);
        EXPECT_GE(at, 0) << text.toStdString();
        const QRect caret = transcript.PlaceRect(transcript.PlaceOfOffset(int(at) + into));
        EXPECT_FALSE(caret.isEmpty()) << text.toStdString();
        return QPoint(caret.x(), caret.center().y());
    }

    CTranscriptCtrl transcript;
};

TEST_F(ShownPageTest, OnlyTheLinesOnScreenAreLaidOut) {
    Add(0, CTranscriptCtrl::kMaxLines);
    // The scroll is taken and the page painted at once, so the count covers one real painting of
    // the end.
    transcript.ScrollToEnd();
    QApplication::processEvents();
    transcript.repaint();
    // LayoutsMade counts the lines laid out. With kMaxLines lines held, a bound of twice the rows
    // shows that only lines near the screen are laid out.
    EXPECT_GT(transcript.LayoutsMade(), 0) << "the lines on screen are laid out";
    EXPECT_LE(transcript.LayoutsMade(), 2 * Rows());
    // Reading back through many lines keeps only a bounded number of layouts.
    for (int i = 0; i < 300; ++i) {
        QWheelEvent event(QPointF(10, 10), transcript.viewport()->mapToGlobal(QPointF(10, 10)),
                          QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(transcript.viewport(), &event);
        transcript.repaint();
    }
    // LayoutsCached counts the layouts still kept; the bound shows that old ones are let go while
    // the page is read backwards.
    EXPECT_LE(transcript.LayoutsCached(), 4 * Rows() + 16);
    // The end puts kMaxLines - pageStep at the top, and 300 one-line steps move back from there.
    EXPECT_EQ(
        transcript.LineText(transcript.FirstShownLine()),
        QStringLiteral("00:00 line %1")
            .arg(CTranscriptCtrl::kMaxLines - 300 - transcript.verticalScrollBar()->pageStep()));
}

// Counts the paintings of a widget.
class PaintCounter : public QObject {
public:
    // Paint events seen since the last reset; a test sets it back to 0 to count afresh.
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the paint go on, so counting changes nothing in what is drawn.
        return false;
    }
};

TEST_F(ShownPageTest, LinesBelowTheViewDoNotRepaintIt) {
    Add(0, 100);
    transcript.verticalScrollBar()->setValue(10);
    QApplication::processEvents();
    PaintCounter counter;
    transcript.viewport()->installEventFilter(&counter);
    Add(100, 110);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0) << "reading older lines, the new ones are out of view";
    // The reader's place must not move while lines arrive below it.
    EXPECT_EQ(transcript.FirstShownLine(), 10);

    // At the end, a new line is inside the view and must be painted.
    transcript.ScrollToEnd();
    QApplication::processEvents();
    counter.paints = 0;
    Add(110, 111);
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0) << "at the end the new line is on screen";
}

TEST_F(ShownPageTest, DraggingAcrossLinesCopiesThemWithLineBreaks) {
    Add(0, 5);
    transcript.ScrollToEnd();
    ASSERT_EQ(transcript.FirstShownLine(), 0);
    QTest::mousePress(transcript.viewport(), Qt::LeftButton, Qt::NoModifier,
                      On(QStringLiteral("line 1"), 2));
    QTest::mouseMove(transcript.viewport(), On(QStringLiteral("line 3"), 3));
    QTest::mouseRelease(transcript.viewport(), Qt::LeftButton, Qt::NoModifier,
                        On(QStringLiteral("line 3"), 3));
    ASSERT_TRUE(transcript.HasSelection());
    const QString expected = QStringLiteral("ne 1\n00:00 line 2\n00:00 lin");
    EXPECT_EQ(transcript.SelectedText(), expected);
    QApplication::clipboard()->clear();
    QTest::keyClick(&transcript, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), expected);

    // Ctrl+A selects everything and Ctrl+C copies it; the final line's break is left out.
    QTest::keyClick(&transcript, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&transcript, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("00:00 line 0\n00:00 line 1\n00:00 line 2\n00:00 line 3\n00:00 line "
                             "4"));

    // A click without a drag leaves nothing selected.
    QTest::mouseClick(transcript.viewport(), Qt::LeftButton, Qt::NoModifier,
                      On(QStringLiteral("line 2"), 1));
    EXPECT_FALSE(transcript.HasSelection());
}

TEST_F(ShownPageTest, DoubleClickSelectsAWord) {
    transcript.AddLine(QStringLiteral("00:00 "), QStringLiteral("alpha beta gamma\n"), false);
    // The press lands inside "beta"; the word is taken whole, without the spaces around it.
    QTest::mouseDClick(transcript.viewport(), Qt::LeftButton, Qt::NoModifier,
                       On(QStringLiteral("beta"), 2));
    EXPECT_EQ(transcript.SelectedText(), QStringLiteral("beta"));
}

TEST_F(ShownPageTest, ALinkShowsTheHandAndAPressOnItSelectsNothing) {
    std::vector<QUrl> opened;
    transcript.SetLinkOpener([&](const QUrl& url) { opened.push_back(url); });
    transcript.AddLine(QStringLiteral("00:00 "), QStringLiteral("see http://example.jp/x here\n"),
                       false);
    QTest::mouseMove(transcript.viewport(), On(QStringLiteral("example"), 2));
    // Over a link the cursor becomes the pointing hand, and over plain text it is the I-beam.
    EXPECT_EQ(transcript.viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(transcript.viewport(), On(QStringLiteral("here"), 2));
    EXPECT_EQ(transcript.viewport()->cursor().shape(), Qt::IBeamCursor);

    // A press on the link followed by a drag to plain text must open the link once and select
    // nothing.
    QTest::mousePress(transcript.viewport(), Qt::LeftButton, Qt::NoModifier,
                      On(QStringLiteral("example"), 2));
    QTest::mouseMove(transcript.viewport(), On(QStringLiteral("here"), 3));
    QTest::mouseRelease(transcript.viewport(), Qt::LeftButton, Qt::NoModifier,
                        On(QStringLiteral("here"), 3));
    EXPECT_FALSE(transcript.HasSelection());
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("http://example.jp/x"))});
    // LinkAt returns the address under a point, or an empty string off a link.
    EXPECT_EQ(transcript.LinkAt(On(QStringLiteral("example"), 2)),
              QStringLiteral("http://example.jp/x"));
    EXPECT_TRUE(transcript.LinkAt(On(QStringLiteral("see"), 1)).isEmpty());
}

TEST_F(ShownPageTest, ScrollKeys) {
    Add(0, 100);
    transcript.ScrollToEnd();
    QScrollBar* bar = transcript.verticalScrollBar();
    // pageStep is in lines, so the largest value is 100 - page and FirstShownLine equals the
    // scroll value.
    const int page = bar->pageStep();
    ASSERT_GT(page, 1);
    const int end = bar->maximum();
    ASSERT_EQ(end, 100 - page) << "the end shows the last lines that fit";
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int from;
        int to;
    };
    // Each key starts from its own value. Page Down from end - 1 stops at end, Up at 0 stays at 0,
    // and Home and End work with or without Ctrl.
    const Case cases[] = {
        {Qt::Key_Up, Qt::NoModifier, 50, 49},
        {Qt::Key_Down, Qt::NoModifier, 50, 51},
        {Qt::Key_PageUp, Qt::NoModifier, 50, 50 - page},
        {Qt::Key_PageDown, Qt::NoModifier, 50, 50 + page},
        {Qt::Key_PageDown, Qt::NoModifier, end - 1, end},
        {Qt::Key_Up, Qt::NoModifier, 0, 0},
        {Qt::Key_Home, Qt::NoModifier, 50, 0},
        {Qt::Key_End, Qt::NoModifier, 50, end},
        {Qt::Key_Home, Qt::ControlModifier, 50, 0},
        {Qt::Key_End, Qt::ControlModifier, 50, end},
    };
    for (const Case& c : cases) {
        bar->setValue(c.from);
        QTest::keyClick(&transcript, c.key, c.modifiers);
        EXPECT_EQ(bar->value(), c.to) << c.key << " from " << c.from;
        EXPECT_EQ(transcript.FirstShownLine(), c.to);
    }
}

TEST_F(ShownPageTest, ANarrowerPageWrapsALongLineIntoMoreRows) {
    transcript.AddLine(QStringLiteral("00:00 "),
                       QStringLiteral("長い行です。").repeated(12) + QStringLiteral("終わり\n"),
                       false);
    transcript.ScrollToEnd();
    QApplication::processEvents();
    const auto rowsOfLine = [&] {
        // PlaceRect takes {line, column}. The caret at column 0 and the caret after the last
        // character give the first and last rows, and the first caret's height is one row.
        const QRect first = transcript.PlaceRect({0, 0});
        const QRect last = transcript.PlaceRect({0, int(transcript.LineText(0).size())});
        return (last.top() - first.top()) / first.height() + 1;
    };
    const int wide = rowsOfLine();
    // Half the width wraps the same line into more rows.
    transcript.resize(150, 200);
    QApplication::processEvents();
    const int narrow = rowsOfLine();
    EXPECT_GT(wide, 1);
    EXPECT_GT(narrow, wide);
}

TEST(TranscriptPaintTest, StampAndRunColoursAreDrawnOnTheLinesRow) {
    // A large bold font, so the solid squares and the stamp digits cover pixels of exactly their
    // colour, not only blended edges.
    QFont big = Font(true);
    big.setPointSize(24);
    CTranscriptCtrl transcript(kColours, big);
    transcript.resize(500, 200);
    transcript.show();
    // Four solid squares after a red colour code on the first line; the second line has no code.
    transcript.AddLine(QStringLiteral("12:34 "),
                       QStringLiteral("太郎> ") + C + QStringLiteral("4■■■■\n"), false);
    transcript.AddLine(QStringLiteral("12:35 "), QStringLiteral("plain\n"), false);
    transcript.ScrollToEnd();
    QApplication::processEvents();
    // grab paints the viewport into an image, which is then read pixel by pixel.
    const QImage picture = transcript.viewport()->grab().toImage();
    const QRect first = transcript.PlaceRect({0, 0});
    const QRect second = transcript.PlaceRect({1, 0});
    // The rows must not overlap, so a colour found between one row's top and bottom belongs to
    // that line.
    ASSERT_LT(first.bottom(), second.top());
    // Whether any pixel in rows top to bottom, kept inside the image, is exactly `colour`.
    const auto colourInRows = [&](const QColor& colour, int top, int bottom) {
        for (int y = std::max(0, top); y <= bottom && y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixelColor(x, y) == colour)
                    return true;
        return false;
    };
    const QColor stamp(kColours.stamp);
    EXPECT_TRUE(colourInRows(stamp, first.top(), first.bottom()));
    EXPECT_TRUE(colourInRows(kRed, first.top(), first.bottom()));
    EXPECT_FALSE(colourInRows(kRed, second.top(), second.bottom())) << "no red on the plain line";
    EXPECT_TRUE(colourInRows(stamp, second.top(), second.bottom()));
    // Two pixels below the last row, not even the stamp colour may appear.
    EXPECT_FALSE(colourInRows(stamp, second.bottom() + 2, picture.height()))
        << "nothing drawn below the last line";
}

TEST(TranscriptAccessibilityTest, AScreenReaderReadsThePage) {
    CTranscriptCtrl transcript(kColours, Font(false));
    transcript.resize(300, 200);
    transcript.show();
    transcript.AddLine(QStringLiteral("10:00 "), QStringLiteral("最初の行\n"), false);
    transcript.AddLine(QStringLiteral("10:01 "), QStringLiteral("second line\n"), false);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&transcript);
    ASSERT_NE(iface, nullptr);
    // The page is read-only text to a screen reader, yet has the EditableText role, which lets the
    // reader browse its lines and select in them.
    EXPECT_TRUE(iface->state().readOnly);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    const QString all = QStringLiteral("10:00 最初の行\n10:01 second line\n");
    EXPECT_EQ(text->characterCount(), all.size());
    EXPECT_EQ(text->text(0, text->characterCount()), all);
    int start = -1;
    int end = -1;
    // Asking at an offset inside the second line must give that whole line. trimmed() drops the
    // break that may come with it.
    EXPECT_EQ(text->textAtOffset(int(all.indexOf(QStringLiteral("second"))),
                                 QAccessible::LineBoundary, &start, &end)
                  .trimmed(),
              QStringLiteral("10:01 second line"));
    EXPECT_EQ(text->selectionCount(), 0);
    transcript.SelectAll();
    ASSERT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    // After SelectAll the selection covers everything but the final break, as Ctrl+A does.
    EXPECT_EQ(text->text(start, end), all.chopped(1));
    // Offsets 6 to 10 are the four characters after the first stamp.
    text->setSelection(0, 6, 10);
    EXPECT_EQ(transcript.SelectedText(), QStringLiteral("最初の行"));
}

// What a screen reader is told when text comes: where it lands and what it is. The offsets
// follow the text as the oldest lines go past the bound.
TEST(TranscriptAccessibilityTest, NewTextIsFoundWhereItLands) {
    CTranscriptCtrl transcript(kColours, Font(false));
    struct Step {
        QString text;
        int landsAt;
    };
    // landsAt is CharacterCount before each append. For example, "old\n" is 4 characters, so
    // "half" lands at 4. "half" brings it to 8, and " done\nnext\n" adds 11, so "last" lands at
    // 19.
    const Step steps[] = {
        {QStringLiteral("old\n"), 0},
        {QStringLiteral("half"), 4},
        {QStringLiteral(" done\nnext\n"), 8},
        {QStringLiteral("last"), 19},
    };
    for (const Step& step : steps) {
        const int before = transcript.CharacterCount();
        transcript.AppendRun(step.text, kBase, false);
        EXPECT_EQ(before, step.landsAt) << step.text.toStdString();
        // TextFrom returns the stored text from an offset to the end. It must be exactly what was
        // appended, even when the append finishes an unfinished line.
        EXPECT_EQ(transcript.TextFrom(before), step.text);
        EXPECT_EQ(transcript.CharacterCount(), transcript.Text().size());
    }
    transcript.AppendRun(QStringLiteral("\n"), kBase, false);
    // Filling from the current count up to one past the bound forces a trim.
    for (int i = transcript.LineCount(); i <= CTranscriptCtrl::kMaxLines; ++i)
        transcript.AddLine(QStringLiteral("10:00 "), QStringLiteral("x\n"), false);
    ASSERT_LT(transcript.LineCount(), CTranscriptCtrl::kMaxLines);
    // After the trim, offsets count from the oldest kept line, so CharacterCount still matches
    // Text.
    EXPECT_EQ(transcript.CharacterCount(), transcript.Text().size());
    // Each filler line is "10:00 x\n", 8 characters, so the newest sits in the last 8.
    EXPECT_EQ(transcript.TextFrom(transcript.CharacterCount() - 8), QStringLiteral("10:00 x\n"));
    EXPECT_EQ(transcript.TextFrom(0), transcript.Text());
}

} // namespace

namespace {

// Whether a one-row line is wholly on screen.
bool WhollyShown(const CTranscriptCtrl& transcript, int line) {
    // A line counts as wholly shown when its column-0 caret has a box that lies inside the
    // viewport from top to bottom. It is meant for lines of one row only.
    const QRect caret = transcript.PlaceRect({line, 0});
    return !caret.isEmpty() && caret.top() >= 0 && caret.bottom() < transcript.viewport()->height();
}

TEST_F(ShownPageTest, ShowLineScrollsOnlyAsFarAsTheLineNeeds) {
    Add(0, 200);
    struct Case {
        const char* name;
        // expectedTop -1 means the target line must be the last one wholly shown: scrolled just
        // far enough, not further.
        int top; // the first line shown before
        int line;
        int expectedTop; // -1: the line is the last one wholly shown
    };
    const Case cases[] = {
        {"a line in view stays where it is", 50, 52, 50},
        {"a line above becomes the top one", 50, 10, 10},
        {"a line below becomes the bottom one", 50, 120, -1},
        {"the very first line", 150, 0, 0},
        {"the last line", 0, 199, -1},
        {"a line out of range changes nothing", 30, 250, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transcript.ScrollToEnd();
        // Each case starts with line c.top at the top of the view.
        transcript.verticalScrollBar()->setValue(c.top);
        ASSERT_EQ(transcript.FirstShownLine(), c.top);
        transcript.ShowLine(c.line);
        if (c.expectedTop >= 0) {
            EXPECT_EQ(transcript.FirstShownLine(), c.expectedTop);
        } else {
            EXPECT_TRUE(WhollyShown(transcript, c.line));
            // If the line after the target is also whole, the page scrolled further than it
            // needed.
            if (c.line + 1 < transcript.HeldLines()) {
                EXPECT_FALSE(WhollyShown(transcript, c.line + 1)) << "scrolled further than needed";
            }
        }
        if (c.line < transcript.HeldLines()) {
            EXPECT_TRUE(WhollyShown(transcript, c.line));
        }
    }
}

TEST_F(ShownPageTest, ShowLineOutlastsAPendingScrollToTheEnd) {
    Add(0, 200);
    transcript.ScrollToEnd();
    Add(200, 201);
    // ScrollToEndSoon queues a scroll to the end instead of taking it at once; IsScrollPending
    // reports the queued scroll.
    transcript.ScrollToEndSoon();
    ASSERT_TRUE(transcript.IsScrollPending());
    transcript.ShowLine(5);
    EXPECT_FALSE(transcript.IsScrollPending()) << "the line would be scrolled away again";
    QApplication::processEvents();
    EXPECT_EQ(transcript.FirstShownLine(), 5);
}

// A page behind the current one follows its lines without laying any out; shown, it ends on the
// newest.
TEST(TranscriptFlood, AHiddenPageLaysOutNothingUntilItIsShown) {
    QWidget window;
    window.resize(320, 220);
    // The window owns the page, so the page goes with the window at the end of the test.
    auto* page = new CTranscriptCtrl(kColours, Font(false), &window);
    page->setGeometry(10, 10, 300, 200);
    window.show();
    // The window is shown and the page hidden, so the page has a size but nothing to paint.
    page->hide();
    QApplication::processEvents();
    const int before = page->LayoutsMade();
    for (int i = 0; i < 500; ++i) {
        page->ScrollToEndSoon();
        page->AddLine(QStringLiteral("00:00 "), QStringLiteral("behind %1\n").arg(i), false);
        QApplication::processEvents();
    }
    // Two frames' time passes, so any queued work would have run.
    testsupport::RunFor(2 * CTranscriptCtrl::kFrameMs);
    EXPECT_EQ(page->LayoutsMade(), before);

    page->show();
    QApplication::processEvents();
    EXPECT_TRUE(WhollyShown(*page, page->HeldLines() - 1));
    // Once shown, only a screenful or so of lines is laid out, not the 500 added while hidden.
    EXPECT_LE(page->LayoutsMade() - before, 4 * 20);
}

// Lines for six frames' time, one a millisecond as a socket hands them over, the page following
// them; then two frames' rest. The number of lines.
int Flood(CTranscriptCtrl& page) {
    QElapsedTimer clock;
    clock.start();
    int n = 0;
    // Each turn queues a scroll to the end, adds one line, runs at most 1 ms of events and sleeps
    // 1 ms.
    while (clock.elapsed() < 6 * CTranscriptCtrl::kFrameMs) {
        page.ScrollToEndSoon();
        page.AddLine(QStringLiteral("00:00 "), QStringLiteral("flood %1\n").arg(n++), false);
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::msleep(1);
    }
    // After the flood, two frames' rest lets the last queued scroll and paint happen.
    testsupport::RunFor(2 * CTranscriptCtrl::kFrameMs);
    return n;
}

// A flood of lines, one a millisecond as a socket hands them over: the page repaints at most once
// per kFrameMs, its scroll bar about as often (and as its range grows in steps), the window
// beneath the scroll bar not at all, and the newest line is on screen once the flood stops. A
// line after a quiet spell shows at the next turn of the event loop.
TEST(TranscriptFlood, RepaintsAtMostOncePerFrameAndNeverTheWindowBeneath) {
    QWidget window;
    window.resize(320, 220);
    auto* page = new CTranscriptCtrl(kColours, Font(false), &window);
    page->setGeometry(10, 10, 300, 200);
    window.show();
    QApplication::processEvents();
    PaintCounter windowPaints, pagePaints, barPaints;
    // Paints are counted separately for the window beneath, the page and its scroll bar.
    window.installEventFilter(&windowPaints);
    page->viewport()->installEventFilter(&pagePaints);
    page->verticalScrollBar()->installEventFilter(&barPaints);

    QElapsedTimer clock;
    clock.start();
    const int n = Flood(*page);
    const qint64 elapsed = clock.elapsed();
    // Fewer than 100 lines would not test how often the page repaints under load.
    ASSERT_GT(n, 100) << "too few turns of the event loop to call it a flood";
    // elapsed covers the six frames of flood and the two frames of rest. For example, 8 frames'
    // time gives 8 + 3 = 11 allowed page paints, the 3 covering frames cut at the edges.
    const int frames = int(elapsed / CTranscriptCtrl::kFrameMs) + 3;
    EXPECT_LE(pagePaints.paints, frames);
    // The bar may repaint a few times per frame plus once per 64 lines as its range grows. With 11
    // frames and 500 lines, that is 33 + 7 + 4 = 44.
    EXPECT_LE(barPaints.paints, 3 * frames + n / 64 + 4);
    EXPECT_EQ(windowPaints.paints, 0);
    EXPECT_TRUE(WhollyShown(*page, page->HeldLines() - 1));

    // Quiet, then one line: on screen at the next turn, no frame's wait.
    testsupport::RunFor(CTranscriptCtrl::kFrameMs + 10);
    page->ScrollToEndSoon();
    page->AddLine(QStringLiteral("00:00 "), QStringLiteral("after the quiet\n"), false);
    QApplication::processEvents();
    // The single line's scroll has already been taken within that one turn of the event loop.
    EXPECT_FALSE(page->IsScrollPending());
}

// With enough lines for the shortest slider, a flood moves nothing on the scroll bar: the end
// grows at every frame, the slider stays at the bottom, and the bar (dear to paint in some
// styles) is not repainted. A change that shows is: the user's scroll.
TEST(TranscriptFlood, TheScrollBarRepaintsOnlyWhenItLooksDifferent) {
    QWidget window;
    window.resize(320, 220);
    auto* page = new CTranscriptCtrl(kColours, Font(false), &window);
    page->setGeometry(10, 10, 300, 200);
    window.show();
    // 3000 lines keep the slider at its shortest, so a longer range does not change how it looks.
    for (int i = 0; i < 3000; ++i)
        page->AddLine(QStringLiteral("00:00 "), QStringLiteral("before %1\n").arg(i), false);
    page->ScrollToEnd();
    testsupport::RunFor(2 * CTranscriptCtrl::kFrameMs);
    PaintCounter pagePaints, barPaints;
    page->viewport()->installEventFilter(&pagePaints);
    page->verticalScrollBar()->installEventFilter(&barPaints);

    Flood(*page);
    // At least 3 page paints show the page kept up with the flood.
    ASSERT_GE(pagePaints.paints, 3) << "the page followed the flood";
    // The slider stays at the bottom and looks the same, so the bar is never repainted.
    EXPECT_EQ(barPaints.paints, 0);
    QScrollBar* bar = page->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(WhollyShown(*page, page->HeldLines() - 1));

    // A scroll by the user moves the slider, which must be repainted.
    bar->setValue(0);
    QApplication::processEvents();
    EXPECT_GE(barPaints.paints, 1) << "the slider moved to the top";
}

} // namespace

namespace {

// Lines with what code page 932 never held: characters outside the Basic Multilingual Plane
// (two UTF-16 units each), an emoji with a skin-tone modifier, combining accents, Hangul.
const QString kBeyondCp932[] = {
    QStringLiteral("絵文字😀です"),
    QStringLiteral("café au lait"),
    QStringLiteral("한국어 텍스트"),
    QStringLiteral("𠮷野家の牛丼"),
    QStringLiteral("いいね👍🏽👍🏽"),
    QStringLiteral("cafe\u0301 and ne\u0301e"),
    QStringLiteral("😀😁😂🤔"),
};

// Whether a selection's ends fall between characters as they are shown: never inside a
// surrogate pair, a combining sequence or an emoji with its modifier.
::testing::AssertionResult EndsBetweenCharacters(const CTranscriptCtrl& page) {
    // SelectionOffsets gives the selection's ends as Text() offsets. Each must be a grapheme
    // boundary by QTextBoundaryFinder.
    const auto [start, end] = page.SelectionOffsets();
    const QString text = page.Text();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (const int at : {start, end}) {
        finder.setPosition(at);
        if (!finder.isAtBoundary())
            return ::testing::AssertionFailure() << "an end at " << at << " splits a character: \""
                                                 << page.SelectedText().toStdString() << '"';
    }
    // A lone surrogate in the selected text would be invalid UTF-16.
    if (!QStringView(page.SelectedText()).isValidUtf16())
        return ::testing::AssertionFailure() << "a lone surrogate is selected";
    return ::testing::AssertionSuccess();
}

TEST_F(ShownPageTest, TextBeyondTheOldCodePageShowsExactly) {
    QString expected;
    for (const QString& line : kBeyondCp932) {
        // Each line is checked as soon as it is added, and the whole text at the end.
        transcript.AddLine(QStringLiteral("00:00 "), line + u'\n', false);
        expected += QStringLiteral("00:00 ") + line + u'\n';
        const int last = transcript.HeldLines() - 1;
        EXPECT_EQ(transcript.LineText(last), QStringLiteral("00:00 ") + line);
        const std::vector<ShownRun> runs = transcript.LineRuns(last);
        // A body holding wide or combining characters must still come back as one run, exactly as
        // given, after the stamp run.
        ASSERT_EQ(runs.size(), 2u) << line.toStdString();
        EXPECT_EQ(runs[1].text, line);
    }
    EXPECT_EQ(transcript.Text(), expected);
    // The count is in UTF-16 units, so each surrogate pair counts as two.
    EXPECT_EQ(transcript.CharacterCount(), expected.size());
}

TEST_F(ShownPageTest, DraggingOverWideCharactersSelectsAndCopiesThemWhole) {
    for (const QString& line : kBeyondCp932)
        transcript.AddLine(QStringLiteral("00:00 "), line + u'\n', false);
    transcript.ScrollToEnd();
    // The seven short lines fit on the page, each on one row.
    ASSERT_EQ(transcript.FirstShownLine(), 0);
    QWidget* viewport = transcript.viewport();
    for (int i = 0; i < transcript.HeldLines(); ++i) {
        const QString text = transcript.LineText(i);
        SCOPED_TRACE(text.toStdString());
        const QRect first = transcript.PlaceRect({i, 0});
        const QRect last = transcript.PlaceRect({i, int(text.size())});
        ASSERT_FALSE(first.isEmpty());
        // Each line must take a single row, so a sweep along one y covers all of it.
        ASSERT_EQ(first.top(), last.top()) << "the line takes one row";
        const int y = first.center().y();
        // From the start of the line to every pixel along it, and from there to its end.
        for (int x = first.left(); x <= last.left() + 2; ++x) {
            QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(first.left(), y));
            QTest::mouseMove(viewport, QPoint(x, y));
            QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
            EXPECT_TRUE(EndsBetweenCharacters(transcript)) << "to x " << x;
            // A press at x and a Shift-click at the line's end extend the selection from x, which
            // tests the start end of a selection.
            QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, QPoint(last.left(), y));
            EXPECT_TRUE(EndsBetweenCharacters(transcript)) << "from x " << x;
        }
        // The whole text of the line, dragged over and copied.
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(first.left(), y));
        QTest::mouseMove(viewport, QPoint(last.left(), y));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(last.left(), y));
        QApplication::clipboard()->clear();
        // Dragged over whole, the line is copied exactly as held.
        QTest::keyClick(&transcript, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), text);
    }
}

TEST(TranscriptAccessibilityTest, ASelectionSetInsideACharacterTakesItWhole) {
    CTranscriptCtrl transcript(kColours, Font(false));
    transcript.AddLine(QStringLiteral("10:00 "),
                       QStringLiteral("絵文字😀です👍🏽 cafe\u0301\n"), false);
    const QString all = transcript.Text();
    const int emoji = int(all.indexOf(QStringLiteral("😀")));
    const int thumb = int(all.indexOf(QStringLiteral("👍🏽")));
    const int accent = int(all.indexOf(QStringLiteral("\u0301")));
    struct Case {
        const char* name;
        int start;
        int end;
        QString selected;
    };
    // Offsets inside a character move outwards until the whole character is covered. The thumb
    // with its modifier is four UTF-16 units, so thumb + 2 is where the modifier starts, and the
    // pair is taken together. The lone accent pulls in the e before it. Ends given in reverse
    // order give the same selection as in forward order.
    const Case cases[] = {
        {"both ends inside one surrogate pair", emoji + 1, emoji + 1, {}},
        {"the end inside a pair takes the pair", emoji - 1, emoji + 1, QStringLiteral("字😀")},
        {"the start inside a pair takes the pair", emoji + 1, emoji + 3, QStringLiteral("😀で")},
        {"reversed ends", emoji + 3, emoji + 1, QStringLiteral("😀で")},
        {"the modifier goes with its emoji", thumb + 2, thumb + 4, QStringLiteral("👍🏽")},
        {"the accent goes with its letter", accent, accent + 1, QStringLiteral("e\u0301")},
        {"whole characters stay as they are", emoji, emoji + 2, QStringLiteral("😀")},
    };
    // setSelection on the accessible interface goes through the page's own selection, and
    // SelectedText reads it back.
    QAccessibleTextInterface* text =
        QAccessible::queryAccessibleInterface(&transcript)->textInterface();
    ASSERT_NE(text, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        text->setSelection(0, c.start, c.end);
        EXPECT_EQ(transcript.SelectedText(), c.selected);
        EXPECT_TRUE(EndsBetweenCharacters(transcript));
    }
}

TEST(TranscriptTest, AnAddressKeepsJapaneseLettersAndEndsAtBlanksAndPunctuation) {
    struct Case {
        const char* name;
        QString line;
        std::vector<QString> links;
    };
    // A link ends at a blank (the ideographic space too), at Japanese brackets and marks, at ASCII
    // closing punctuation and at an emoji. Japanese letters and 𠮷 stay inside it. href holds the
    // address as written, so the www case has no scheme added.
    const Case cases[] = {
        {"ASCII address in a Japanese sentence",
         QStringLiteral("見て http://example.jp/a?b=1 だよ"),
         {QStringLiteral("http://example.jp/a?b=1")}},
        {"Japanese path to the end of the line",
         QStringLiteral("https://ja.wikipedia.org/wiki/日本語"),
         {QStringLiteral("https://ja.wikipedia.org/wiki/日本語")}},
        {"Japanese path up to a blank",
         QStringLiteral("https://ja.wikipedia.org/wiki/日本語 です"),
         {QStringLiteral("https://ja.wikipedia.org/wiki/日本語")}},
        {"the ideographic space ends it",
         QStringLiteral("www.example.jp/東京　大阪"),
         {QStringLiteral("www.example.jp/東京")}},
        {"Japanese brackets around it",
         QStringLiteral("「https://example.jp/漢字」と『http://example.com/b』"),
         {QStringLiteral("https://example.jp/漢字"), QStringLiteral("http://example.com/b")}},
        {"Japanese marks after it",
         QStringLiteral("http://example.jp/あ、https://example.jp/い。http://example.jp/う！"),
         {QStringLiteral("http://example.jp/あ"), QStringLiteral("https://example.jp/い"),
          QStringLiteral("http://example.jp/う")}},
        {"ASCII sentence marks after it",
         QStringLiteral("(see http://example.jp/日本.)"),
         {QStringLiteral("http://example.jp/日本")}},
        {"an emoji after it",
         QStringLiteral("http://example.jp/a😀 www.example.com/𠮷👍"),
         {QStringLiteral("http://example.jp/a"), QStringLiteral("www.example.com/𠮷")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTranscriptCtrl transcript(kColours, Font(false));
        transcript.AddLine(QStringLiteral("12:00 "), c.line + QLatin1Char('\n'), false);
        std::vector<QString> links;
        // Only runs that are part of a link carry an href.
        for (const ShownRun& run : transcript.LineRuns(0))
            if (!run.href.isEmpty())
                links.push_back(run.href);
        EXPECT_EQ(links, c.links);
    }
}

} // namespace

namespace {

// A page at its newest line stays there when the window narrows (lines wrap into more rows) or
// shortens; a page the reader scrolled back keeps the reader's first line.
TEST(TranscriptResizeTest, TheNewestLineStaysInViewAcrossAResize) {
    CTranscriptCtrl transcript(kColours, Font(false));
    transcript.resize(480, 320);
    transcript.show();
    // Waits until the window is really on screen, so the viewport has its true size before any
    // line is measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&transcript));
    for (int i = 0; i < 120; ++i)
        transcript.AddLine(
            QStringLiteral("12:00 "),
            QStringLiteral("花子> %1 行目、少し長めの文を書いて折り返しを起こします\n").arg(i),
            false);
    transcript.ScrollToEnd();
    // The text ends with a break, so the last finished line is the newest.
    const int last = transcript.LineCount() - 1;
    const auto newestInView = [&] {
        // The newest line counts as in view when the caret after its last character ends above the
        // viewport's bottom edge.
        const QRect end = transcript.PlaceRect({last, int(transcript.LineText(last).size())});
        return end.isValid() && end.bottom() < transcript.viewport()->height();
    };
    ASSERT_TRUE(newestInView());

    // Narrower, then shorter, then both, then back to the first size, checked in that order.
    const QSize sizes[] = {{300, 320}, {300, 160}, {160, 160}, {160, 90}, {480, 320}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(size.width());
        SCOPED_TRACE(size.height());
        transcript.resize(size);
        QApplication::processEvents();
        EXPECT_TRUE(newestInView());
    }

    QScrollBar* bar = transcript.verticalScrollBar();
    bar->setValue(40);
    for (const QSize& size : sizes) {
        transcript.resize(size);
        QApplication::processEvents();
        EXPECT_EQ(transcript.FirstShownLine(), 40) << "the reader's place is kept";
    }
}

} // namespace
