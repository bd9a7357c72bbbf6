// One conversation's running text (and the console's): each line stamped with the time in blue,
// coloured by what it begins with and by its colour codes, web and mail addresses live as links.
// The user can select, copy and follow links but not edit. Only the newest kMaxLines lines are
// kept, so a long session does not grow without end.
#pragma once

#include "views/LineStyle.h"

#include <QColor>
#include <QPlainTextEdit>
#include <QUrl>

#include <functional>
#include <optional>

namespace zephtal {

struct LineColours {
    QColor own;
    QColor server;
    QColor serverReply;
    QColor other;
    QColor error;

    QColor For(LineKind kind) const;
};

// Where a link's text may lead: only web and mail addresses ("www." opens as http). Anything
// else, a local file or a program's own scheme, gives nothing.
std::optional<QUrl> LinkTarget(const QString& text);

} // namespace zephtal

class CTranscriptCtrl : public QPlainTextEdit {
public:
    static constexpr int kMaxLines = 10000;
    // Past the bound the oldest lines go this many at a time: dropping one line per new line
    // costs more than the line itself.
    static constexpr int kTrimLines = 500;
    static constexpr QRgb kStampColour = qRgb(0, 0, 255);

    explicit CTranscriptCtrl(const zephtal::LineColours& colours, const QFont& font,
                             QWidget* parent = nullptr);

    // The local time as lines are stamped: "%H:%M ".
    static QString Stamp();
    // A display line from the session: the stamp, then the text in its line colour. The text
    // carries its own line break.
    void AddLine(const QString& stamp, const QString& text, bool emphasis);
    // Today's log read back: lines of fewer than 5 characters are skipped, text after the last
    // line break is ignored, and the view ends on the last line.
    void LoadHistory(const QString& history);

    // Text with its colour codes, appended at the end. Emphasis inverts the display font's bold.
    void AppendRun(const QString& text, const QColor& base, bool emphasis);

    void SetDisplayFont(const QFont& font);
    // Brings the last line into view now.
    void ScrollToEnd();
    // The same at the next turn of the event loop: a burst of lines scrolls once, not once per
    // line (each scroll moves the whole picture).
    void ScrollToEndSoon();

    void SetLinkOpener(std::function<void(const QUrl&)> opener) { m_openLink = std::move(opener); }
    void SetTabHandler(std::function<void()> handler) { m_onTab = std::move(handler); }
    void SetContextMenuHandler(std::function<void(const QPoint& globalPos)> handler) {
        m_onContextMenu = std::move(handler);
    }
    // The link under a point of the viewport, or empty.
    QString LinkAt(const QPoint& viewportPos) const;
    // Number of finished lines held.
    int LineCount() const;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void TrimToBound();
    QTextCharFormat RunFormat(const QColor& colour, bool emphasis) const;
    // Text with its colour codes and links, at the cursor.
    void InsertRuns(QTextCursor& cursor, const QString& text, const QColor& base, bool emphasis);
    void Insert(QTextCursor& cursor, const QString& piece, const QColor& colour, bool emphasis);
    void InsertWithLinks(QTextCursor& cursor, const QString& piece, const QColor& colour,
                         bool emphasis);

    zephtal::LineColours m_colours;
    std::function<void(const QUrl&)> m_openLink;
    std::function<void()> m_onTab;
    std::function<void(const QPoint&)> m_onContextMenu;
    bool m_linkPressed = false;
    bool m_scrollPending = false;
};
