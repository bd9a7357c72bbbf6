// The look of pages and console: every text colour they draw keeps 4.5:1 on its background, in
// the light look and in the dark one that follows the desktop's palette, and colour codes keep
// their hue when their shade has to change.
#include "views/Look.h"

#include "views/ConsoleView.h"
#include "views/ReceiveView.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>

using namespace zephtal;

namespace {

const DisplayFont kFont{QStringLiteral("Noto Sans CJK JP"), 0, 10};

TEST(ContrastTest, RatiosOfKnownPairs) {
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    // Published WCAG figures: #767676 on white is the lightest grey passing 4.5:1.
    EXPECT_NEAR(ContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    EXPECT_NEAR(ContrastRatio(QColor(255, 0, 0), Qt::white), 4.0, 0.01);
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::blue, Qt::yellow), ContrastRatio(Qt::yellow, Qt::blue));
}

TEST(ContrastTest, AColourThatFailsChangesOnlyItsShade) {
    struct Case {
        const char* name;
        QColor colour;
        QColor background;
    };
    const Case cases[] = {
        {"white on white", Qt::white, Qt::white},
        {"red on white", QColor(255, 0, 0), Qt::white},
        {"lime on white", QColor(0, 255, 0), Qt::white},
        {"yellow on white", QColor(255, 255, 0), Qt::white},
        {"navy on black", QColor(0, 0, 128), Qt::black},
        {"blue on dark grey", QColor(0, 0, 255), QColor(0x33, 0x33, 0x33)},
        {"maroon on dark grey", QColor(128, 0, 0), QColor(0x33, 0x33, 0x33)},
        {"grey on mid grey", QColor(128, 128, 128), QColor(140, 140, 140)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(ContrastRatio(c.colour, c.background), kMinContrast);
        const QColor shown = WithContrast(c.colour, c.background);
        EXPECT_GE(ContrastRatio(shown, c.background), kMinContrast);
        EXPECT_LT(ContrastRatio(shown, c.background), 5.2) << "only as far as needed";
        EXPECT_NEAR(shown.hslSaturationF(), c.colour.hslSaturationF(), 0.02);
        if (c.colour.hslSaturationF() > 0) {
            EXPECT_NEAR(shown.hslHue(), c.colour.hslHue(), 2);
        }
    }
    // Passing colours stay exactly as they are.
    for (const QColor& colour : {QColor(Qt::black), QColor(0, 0, 255), QColor(0, 100, 0)})
        EXPECT_EQ(WithContrast(colour, Qt::white), colour);
    EXPECT_EQ(WithContrast(Qt::white, Qt::black), QColor(Qt::white));
}

TEST(ContrastTest, ADarkPaletteIsTold) {
    QPalette light(Qt::black, QColor(0xef, 0xef, 0xef), Qt::white, Qt::darkGray, Qt::gray,
                   Qt::black, Qt::white);
    QPalette dark(QColor(0xe0, 0xe0, 0xe0), QColor(0x35, 0x35, 0x35), QColor(0x50, 0x50, 0x50),
                  QColor(0x20, 0x20, 0x20), QColor(0x40, 0x40, 0x40), QColor(0xe0, 0xe0, 0xe0),
                  QColor(0x2a, 0x2a, 0x2a));
    EXPECT_FALSE(IsDarkPalette(light));
    EXPECT_TRUE(IsDarkPalette(dark));
}

// A desktop's dark scheme as Breeze Dark and Adwaita dark give it.
QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x31, 0x36, 0x3b));
    p.setColor(QPalette::WindowText, QColor(0xef, 0xf0, 0xf1));
    p.setColor(QPalette::Base, QColor(0x23, 0x26, 0x29));
    p.setColor(QPalette::AlternateBase, QColor(0x31, 0x36, 0x3b));
    p.setColor(QPalette::Text, QColor(0xef, 0xf0, 0xf1));
    p.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3b));
    p.setColor(QPalette::ButtonText, QColor(0xef, 0xf0, 0xf1));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    p.setColor(QPalette::HighlightedText, QColor(0xef, 0xf0, 0xf1));
    p.setColor(QPalette::Light, QColor(0x40, 0x46, 0x4c));
    p.setColor(QPalette::Dark, QColor(0x1b, 0x1e, 0x20));
    return p;
}

// Every kind of line the session shows, and text in each entry of the colour table.
std::vector<std::string> EveryKindOfLine() {
    std::vector<std::string> lines = {
        "Zephtalより >接続しました\n",          "Zephtalより >エラー = 接続が切れました\n",
        "サーバより >花子さんが参加しました\n", "サーバ応答 >No such nick\n",
        "サーバ応答より >本日のお知らせ\n",     "花子> こんにちは https://example.jp/\n",
    };
    for (int n = 0; n < 16; ++n)
        lines.push_back("太郎> \x03" + std::to_string(n) + "色 " + std::to_string(n) + "\n");
    return lines;
}

class LookTest : public ::testing::Test {
protected:
    LookTest() : m_saved(QApplication::palette()) {
        auto* layout = new QVBoxLayout(&window);
        console = new CConsoleView(kFont);
        page = new CReceiveView(kFont);
        layout->addWidget(console);
        layout->addWidget(page);
        window.resize(500, 500);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        page->OpenTargetWithHistory(std::string("#p"), std::string("09:00 システム >ログ開始\r\n"
                                                                   "09:01 サーバより >過去の行\r\n"
                                                                   "09:02 花子> \x03"
                                                                   "4赤\x03"
                                                                   "0白\r\n"));
        for (const std::string& line : EveryKindOfLine()) {
            console->AddLine(line, false, "10:00 ");
            page->AddLine(std::string("#p"), line, false, "10:00 ");
        }
    }
    ~LookTest() override { QApplication::setPalette(m_saved); }

    // Every run of every line against the colour the transcript is painted on.
    static void ExpectReadable(const CTranscriptCtrl& transcript, int leastRuns = 40) {
        const QColor background = transcript.viewport()->palette().color(QPalette::Base);
        EXPECT_EQ(background, transcript.Background());
        int runs = 0;
        for (int line = 0; line < transcript.HeldLines(); ++line) {
            for (const ShownRun& run : transcript.LineRuns(line)) {
                ++runs;
                EXPECT_GE(ContrastRatio(run.colour, background), kMinContrast)
                    << run.colour.name().toStdString() << " on " << background.name().toStdString()
                    << ": " << run.text.toStdString();
            }
        }
        EXPECT_GE(runs, leastRuns);
    }
    static QColor Painted(const CTranscriptCtrl& transcript) {
        const QImage picture = transcript.viewport()->grab().toImage();
        return picture.pixelColor(picture.width() - 2, picture.height() - 2);
    }
    // The colour of the text after the stamp on a line.
    static QColor TextColour(const CTranscriptCtrl& transcript, int line, std::size_t run = 1) {
        const std::vector<ShownRun> runs = transcript.LineRuns(line);
        return runs.size() > run ? runs[run].colour : QColor();
    }

    QPalette m_saved;
    QWidget window;
    CConsoleView* console;
    CReceiveView* page;
};

TEST_F(LookTest, EveryTextColourIsReadableInTheLightLook) {
    ASSERT_FALSE(IsDarkPalette(QApplication::palette()));
    SCOPED_TRACE("light");
    ExpectReadable(*console->Transcript());
    ExpectReadable(*page->Current());
    EXPECT_LT(Painted(*console->Transcript()).lightness(), 80) << "the console stays dark";
    EXPECT_GT(Painted(*page->Current()).lightness(), 200);
}

TEST_F(LookTest, TheDarkLookFollowsTheDesktopAtRunTime) {
    QApplication::setPalette(DarkPalette());
    QApplication::processEvents();
    SCOPED_TRACE("dark");
    ExpectReadable(*console->Transcript());
    ExpectReadable(*page->Current());
    const QColor pageBackground = Painted(*page->Current());
    EXPECT_EQ(pageBackground, QColor(0x23, 0x26, 0x29));
    EXPECT_LT(Painted(*console->Transcript()).lightness(), 80);
    // A plain line is light text; a page opened after the change gets the dark look too.
    const int plain = 3 + 5; // the history's three lines, then the sixth line given
    EXPECT_GT(TextColour(*page->Current(), plain).lightness(), 200);
    page->OpenTarget(std::string("#later"));
    page->AddLine(std::string("#later"),
                  std::string("花子> \x03"
                              "1黒\n"),
                  false, "10:00 ");
    ExpectReadable(*page->Current(), 3);

    // And back: the lines already held take the light look again.
    QApplication::setPalette(m_saved);
    QApplication::processEvents();
    page->ShowTarget(std::string("#p"));
    ExpectReadable(*page->Current());
    EXPECT_GT(Painted(*page->Current()).lightness(), 200);
    EXPECT_LT(TextColour(*page->Current(), plain).lightness(), 80);
}

// Each kind of line keeps its role's hue in both looks: errors red, the program's own lines on
// the console green, server lines on a page the accent's blue, replies green.
TEST_F(LookTest, ColoursKeepTheirRoles) {
    const auto hueNear = [](const QColor& colour, int hue) {
        const int d = std::abs(colour.hslHue() - hue);
        return colour.hslSaturation() > 60 && std::min(d, 360 - d) <= 25;
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? DarkPalette() : m_saved);
        QApplication::processEvents();
        const CTranscriptCtrl& c = *console->Transcript();
        const int first = 0;
        EXPECT_TRUE(hueNear(TextColour(c, first), 120)) << "own: green";
        EXPECT_TRUE(hueNear(TextColour(c, first + 1), 0)) << "error: red";
        EXPECT_EQ(TextColour(c, first + 4).hslSaturation(), 0) << "reply: white";
        const CTranscriptCtrl& p = *page->Current();
        const int top = 3;
        EXPECT_TRUE(hueNear(TextColour(p, top + 1), 0)) << "error: red";
        EXPECT_TRUE(hueNear(TextColour(p, top + 2), 205)) << "server: the accent";
        EXPECT_TRUE(hueNear(TextColour(p, top + 3), 120)) << "reply: green";
        // The colour table: red stays red, blue stays blue, white stays without hue.
        const auto table = [&](int n) { return TextColour(p, top + 6 + n, 2); };
        EXPECT_TRUE(hueNear(table(4), 0));
        EXPECT_TRUE(hueNear(table(12), 240));
        EXPECT_EQ(table(0).hslSaturation(), 0);
    }
}

} // namespace
