#include "views/LineStyle.h"

namespace zephtal {
namespace {

constexpr QChar kColourCode(0x03);
constexpr int kColourCount = 16;

constexpr QRgb kColours[kColourCount] = {
    qRgb(255, 255, 255), qRgb(0, 0, 0),     qRgb(0, 0, 128),     qRgb(0, 128, 0),
    qRgb(255, 0, 0),     qRgb(128, 0, 0),   qRgb(128, 0, 128),   qRgb(255, 128, 0),
    qRgb(255, 255, 0),   qRgb(0, 255, 0),   qRgb(0, 128, 128),   qRgb(0, 255, 255),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(128, 128, 128), qRgb(192, 192, 192),
};

void Add(std::vector<ColourRun>& runs, const QString& text, int colour) {
    if (!text.isEmpty())
        runs.push_back({text, colour});
}

// The console's replies read "サーバ応答より >"; they are replies all the same.
bool IsServerReply(const QString& text) {
    return text.startsWith(QStringLiteral("サーバ応答 >")) ||
           text.startsWith(QStringLiteral("サーバ応答より >"));
}

} // namespace

LineKind ClassifyLine(const QString& text) {
    if (text.startsWith(QStringLiteral("Zephtalより >")))
        return text.contains(QStringLiteral("エラー")) ? LineKind::Error : LineKind::Own;
    if (text.startsWith(QStringLiteral("サーバより >")))
        return LineKind::Server;
    if (IsServerReply(text))
        return LineKind::ServerReply;
    return LineKind::Other;
}

LineKind ClassifyHistoryLine(const QString& text) {
    if (text.startsWith(QStringLiteral("システム >")))
        return LineKind::Own;
    if (text.startsWith(QStringLiteral("サーバより >")))
        return LineKind::Server;
    if (IsServerReply(text))
        return LineKind::ServerReply;
    return LineKind::Other;
}

std::vector<ColourRun> SplitColourCodes(const QString& text) {
    std::vector<ColourRun> runs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype code = text.indexOf(kColourCode, i);
        if (code < 0) {
            Add(runs, text.mid(i), kBaseColour);
            break;
        }
        Add(runs, text.mid(i, code - i), kBaseColour);
        qsizetype j = code + 1;
        // Only ASCII digits: a full-width digit after the code is text (Japanese text has them).
        const auto isDigit = [&](qsizetype k) { return text[k] >= u'0' && text[k] <= u'9'; };
        // A code without a number ends the colour and takes nothing after it with it.
        int colour = kBaseColour;
        if (j < n && isDigit(j)) {
            // The number, held small so that a long run of digits cannot overflow it.
            int number = 0;
            bool background = false;
            for (; j < n && (isDigit(j) || text[j] == ','); ++j) {
                if (text[j] == ',')
                    background = true;
                else if (!background && number < 1000)
                    number = number * 10 + (text[j].unicode() - u'0');
            }
            if (number < kColourCount)
                colour = number;
        }
        qsizetype end = j;
        while (end < n && text[end] != kColourCode && text[end] != '\n' && text[end] != '\r')
            ++end;
        Add(runs, text.mid(j, end - j), colour);
        // The line break, CR LF kept together: split apart they would make two breaks.
        qsizetype breakEnd = end;
        if (breakEnd < n && text[breakEnd] == '\r')
            ++breakEnd;
        if (breakEnd < n && text[breakEnd] == '\n')
            ++breakEnd;
        if (breakEnd > end)
            Add(runs, text.mid(end, breakEnd - end), kBaseColour);
        i = breakEnd;
    }
    return runs;
}

QColor IrcColour(int n) { return (n >= 0 && n < kColourCount) ? QColor(kColours[n]) : QColor(); }

} // namespace zephtal
