#include "views/TranscriptCtrl.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>
#include <QTimer>

namespace zephtal {

QColor LineColours::For(LineKind kind) const {
    switch (kind) {
    case LineKind::Own:
        return own;
    case LineKind::Server:
        return server;
    case LineKind::ServerReply:
        return serverReply;
    case LineKind::Error:
        return error;
    case LineKind::Other:
        break;
    }
    return other;
}

std::optional<QUrl> LinkTarget(const QString& text) {
    QString address = text.trimmed();
    if (address.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        address.prepend(QLatin1String("http://"));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("ftp")) {
        if (url.host().isEmpty())
            return std::nullopt;
        return url;
    }
    if (scheme == QLatin1String("mailto") && !url.path().isEmpty())
        return url;
    return std::nullopt;
}

} // namespace zephtal

using namespace zephtal;

namespace {

// Marks a run shown with emphasis, so that a later change of the display font's weight can
// invert it again.
constexpr int kEmphasisProperty = QTextFormat::UserProperty + 1;

// An address runs to the first blank, quote, angle bracket or non-ASCII character (Japanese
// text often follows an address without a space).
const QRegularExpression& LinkPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:https?://|ftp://|www\.|mailto:)[^\s<>"\x{0080}-\x{FFFF}]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool MayHoldLink(const QString& text) {
    return text.contains(QLatin1String("://")) ||
           text.contains(QLatin1String("www."), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("mailto:"), Qt::CaseInsensitive);
}

// Punctuation that ends a sentence rather than the address.
qsizetype TrimTrailingPunctuation(const QString& text, qsizetype start, qsizetype length) {
    while (length > 0 && QStringLiteral(".,;:!?)'").contains(text[start + length - 1]))
        --length;
    return length;
}

} // namespace

CTranscriptCtrl::CTranscriptCtrl(const LineColours& colours, const QFont& font, QWidget* parent)
    : QPlainTextEdit(parent), m_colours(colours),
      m_openLink([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                            Qt::LinksAccessibleByMouse);
    setUndoRedoEnabled(false);
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setMouseTracking(true);
    setFont(font);
}

QString CTranscriptCtrl::Stamp() { return QTime::currentTime().toString(QStringLiteral("HH:mm ")); }

int CTranscriptCtrl::LineCount() const { return std::max(0, blockCount() - 1); }

QTextCharFormat CTranscriptCtrl::RunFormat(const QColor& colour, bool emphasis) const {
    QTextCharFormat format;
    format.setForeground(colour);
    if (emphasis) {
        format.setProperty(kEmphasisProperty, true);
        format.setFontWeight(font().bold() ? QFont::Normal : QFont::Bold);
    }
    return format;
}

void CTranscriptCtrl::Insert(QTextCursor& cursor, const QString& piece, const QColor& colour,
                             bool emphasis) {
    cursor.insertText(piece, RunFormat(colour, emphasis));
}

void CTranscriptCtrl::InsertWithLinks(QTextCursor& cursor, const QString& piece,
                                      const QColor& colour, bool emphasis) {
    if (!MayHoldLink(piece)) {
        Insert(cursor, piece, colour, emphasis);
        return;
    }
    qsizetype done = 0;
    for (auto it = LinkPattern().globalMatch(piece); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype start = match.capturedStart();
        const qsizetype length = TrimTrailingPunctuation(piece, start, match.capturedLength());
        if (start > done)
            Insert(cursor, piece.mid(done, start - done), colour, emphasis);
        const QString address = piece.mid(start, length);
        QTextCharFormat format = RunFormat(colour, emphasis);
        format.setAnchor(true);
        format.setAnchorHref(address);
        format.setFontUnderline(true);
        cursor.insertText(address, format);
        done = start + length;
    }
    if (done < piece.size())
        Insert(cursor, piece.mid(done), colour, emphasis);
}

void CTranscriptCtrl::InsertRuns(QTextCursor& cursor, const QString& text, const QColor& base,
                                 bool emphasis) {
    for (const ColourRun& run : SplitColourCodes(text))
        InsertWithLinks(cursor, run.text, run.colour == kBaseColour ? base : IrcColour(run.colour),
                        emphasis);
}

void CTranscriptCtrl::AppendRun(const QString& text, const QColor& base, bool emphasis) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    InsertRuns(cursor, text, base, emphasis);
    cursor.endEditBlock();
    TrimToBound();
}

void CTranscriptCtrl::TrimToBound() {
    const int excess = LineCount() - kMaxLines;
    if (excess <= 0)
        return;
    const int drop = std::min(LineCount(), excess + kTrimLines);
    QScrollBar* bar = verticalScrollBar();
    const int firstShown = bar->value();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    cursor.setPosition(document()->findBlockByNumber(drop).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // Whoever reads older lines keeps the same text in view.
    bar->setValue(std::max(0, firstShown - drop));
}

void CTranscriptCtrl::AddLine(const QString& stamp, const QString& text, bool emphasis) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    Insert(cursor, stamp, QColor(kStampColour), false);
    InsertRuns(cursor, text, m_colours.For(ClassifyLine(text)), emphasis);
    cursor.endEditBlock();
    TrimToBound();
}

void CTranscriptCtrl::LoadHistory(const QString& history) {
    setUpdatesEnabled(false);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    constexpr qsizetype kStampLength = 6; // "HH:MM " as the log writes it
    for (qsizetype start = 0;;) {
        const qsizetype end = history.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            break; // an unfinished last line is left out
        QString line = history.mid(start, end - start + 1);
        start = end + 1;
        if (line.size() < 5)
            continue;
        // The log's lines end in CR LF; the page shows line breaks only.
        if (line.endsWith(QLatin1String("\r\n")))
            line.remove(line.size() - 2, 1);
        Insert(cursor, line.left(kStampLength), QColor(kStampColour), false);
        const QString rest = line.mid(kStampLength);
        InsertRuns(cursor, rest, m_colours.For(ClassifyHistoryLine(rest)), false);
    }
    cursor.endEditBlock();
    TrimToBound();
    ScrollToEnd();
    setUpdatesEnabled(true);
}

void CTranscriptCtrl::SetDisplayFont(const QFont& newFont) {
    const bool wasBold = font().bold();
    setFont(newFont);
    document()->setDefaultFont(newFont);
    // Colours stay; only emphasised runs need their weight turned round with the new font.
    if (wasBold != newFont.bold()) {
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        QTextCharFormat weight;
        weight.setFontWeight(newFont.bold() ? QFont::Normal : QFont::Bold);
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.charFormat().boolProperty(kEmphasisProperty))
                    continue;
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(),
                                   QTextCursor::KeepAnchor);
                cursor.mergeCharFormat(weight);
            }
        }
        cursor.endEditBlock();
    }
    moveCursor(QTextCursor::End);
}

void CTranscriptCtrl::ScrollToEnd() {
    m_scrollPending = false;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void CTranscriptCtrl::ScrollToEndSoon() {
    if (m_scrollPending)
        return;
    m_scrollPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_scrollPending)
            ScrollToEnd();
    });
}

QString CTranscriptCtrl::LinkAt(const QPoint& viewportPos) const {
    const QTextCursor cursor = cursorForPosition(viewportPos);
    // The point lies in the character after the caret position found, or the one before it.
    qsizetype at = cursor.position();
    if (viewportPos.x() < cursorRect(cursor).x())
        --at;
    if (at < 0)
        return {};
    const QTextBlock block = document()->findBlock(int(at));
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.contains(int(at))) {
            const QTextCharFormat format = fragment.charFormat();
            return format.isAnchor() ? format.anchorHref() : QString();
        }
    }
    return {};
}

void CTranscriptCtrl::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    if (delta.y() == 0 && delta.x() != 0) {
        event->ignore(); // a sideways wheel
        return;
    }
    // One line per wheel message, however far the wheel turned.
    QScrollBar* bar = verticalScrollBar();
    if (delta.y() >= 0)
        bar->setValue(bar->value() - 1);
    else if (bar->value() < LineCount() - 2)
        bar->setValue(bar->value() + 1);
    event->accept();
}

void CTranscriptCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QString link = LinkAt(event->position().toPoint());
        if (!link.isEmpty()) {
            if (const std::optional<QUrl> url = LinkTarget(link); url && m_openLink)
                m_openLink(*url);
            m_linkPressed = true;
            event->accept();
            return;
        }
    }
    QPlainTextEdit::mousePressEvent(event);
}

void CTranscriptCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (m_linkPressed && event->button() == Qt::LeftButton) {
        m_linkPressed = false;
        event->accept();
        return;
    }
    QPlainTextEdit::mouseReleaseEvent(event);
}

void CTranscriptCtrl::mouseMoveEvent(QMouseEvent* event) {
    const bool overLink = !LinkAt(event->position().toPoint()).isEmpty();
    viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
    QPlainTextEdit::mouseMoveEvent(event);
}

bool CTranscriptCtrl::focusNextPrevChild(bool next) {
    // Tab goes to the input line rather than along the focus chain.
    if (next && m_onTab) {
        m_onTab();
        return true;
    }
    return QPlainTextEdit::focusNextPrevChild(next);
}

void CTranscriptCtrl::contextMenuEvent(QContextMenuEvent* event) {
    if (m_onContextMenu) {
        m_onContextMenu(event->globalPos());
        event->accept();
        return;
    }
    QPlainTextEdit::contextMenuEvent(event);
}
