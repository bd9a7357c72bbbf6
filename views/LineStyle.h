// How a display line looks in a transcript: its colour by what it begins with, and the runs
// its colour control codes (Ctrl+C, a colour number, an ignored ",background") make of it.
#pragma once

#include <QColor>
#include <QString>

#include <vector>

namespace zephtal {

enum class LineKind { Own, Server, ServerReply, Other, Error };

// A line the session shows now: "Zephtalより >" (an error when "エラー" occurs in it),
// "サーバより >", the server's replies ("サーバ応答 >" and the console's "サーバ応答より >").
LineKind ClassifyLine(const QString& text);
// A line read back from a log, after its time stamp; no error colour there.
LineKind ClassifyHistoryLine(const QString& text);

inline constexpr int kBaseColour = -1;

struct ColourRun {
    QString text;
    int colour; // an entry of the colour table, or kBaseColour
};

// The runs of a line: text before a code in the base colour; after a code its segment, up to
// the next code, line break or the end, in the code's colour (a number outside the table, or a
// code with no number at all, gives the base colour); a line break always in the base colour.
// Empty runs are left out.
std::vector<ColourRun> SplitColourCodes(const QString& text);

// The colour of table entry n (0-15).
QColor IrcColour(int n);

} // namespace zephtal
