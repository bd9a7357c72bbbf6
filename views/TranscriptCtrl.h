// One conversation's running text (and the console's): each line stamped with the time in blue,
// coloured by what it begins with and by its colour codes, web and mail addresses live as links.
// The user can select, copy and follow links but not edit. Only the newest kMaxLines lines are
// kept, so a long session does not grow without end.
//
// The page keeps its lines in a compact store (the text as shown and a small array of runs) and
// lays out only the lines on screen, each once until the width or the font changes: a flood of
// lines costs their storing, not a document's layout of every one of them.
#pragma once

#include "views/LineStyle.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QUrl>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QTextLayout;

namespace zephtal {

struct LineColours {
    QColor own;
    QColor server;
    QColor serverReply;
    QColor other;
    QColor error;
    QColor stamp{0, 0, 255};
    // Invalid: the palette's base colour, followed as it changes.
    QColor background;

    QColor For(LineKind kind) const;
};

// Where a link's text may lead: only web and mail addresses ("www." opens as http). Anything
// else, a local file or a program's own scheme, gives nothing.
std::optional<QUrl> LinkTarget(const QString& text);

// A piece of a line as it is drawn: its text, colour, weight and, for an address, the link.
struct ShownRun {
    QString text;
    QColor colour;
    bool bold = false;
    QString href; // empty when the run is no link
};

} // namespace zephtal

class CTranscriptCtrl : public QAbstractScrollArea {
public:
    static constexpr int kMaxLines = 10000;
    // Past the bound the oldest lines go this many at a time: dropping one line per new line
    // costs more than the line itself.
    static constexpr int kTrimLines = 500;
    // A flood scrolls (and so redraws the page and its scroll bar) at most this often: lines
    // arriving faster than ten a second cannot be read one by one, and each scroll costs a whole
    // page's drawing. A line after a quiet spell shows at once.
    static constexpr int kFrameMs = 100;

    explicit CTranscriptCtrl(const zephtal::LineColours& colours, const QFont& font,
                             QWidget* parent = nullptr);
    ~CTranscriptCtrl() override;

    // A display line from the session: the stamp, then the text in its line colour. The text
    // carries its own line break.
    void AddLine(const QString& stamp, const QString& text, bool emphasis);
    // Today's log read back: lines of fewer than 5 characters are skipped, text after the last
    // line break is ignored, and the view ends on the last line.
    void LoadHistory(const QString& history);

    // Text with its colour codes, appended at the end. Emphasis inverts the display font's bold.
    void AppendRun(const QString& text, const QColor& base, bool emphasis);

    void SetDisplayFont(const QFont& font);
    // Drops every line held, the selection with them.
    void Clear();
    // A new look: every line held, colour codes included, is drawn in the new colours, each
    // shaded where it would lack contrast on the background.
    void SetColours(const zephtal::LineColours& colours);
    const zephtal::LineColours& Colours() const { return m_colours; }
    QColor Background() const;
    // Brings the last line into view now.
    void ScrollToEnd();
    // The same at the next turn of the event loop, or when kFrameMs have passed since the last
    // scroll: a burst of lines scrolls once, not once per line (each scroll moves the whole
    // picture), and a flood no more often than kFrameMs.
    void ScrollToEndSoon();
    bool IsScrollPending() const { return m_scrollPending; }

    void SetLinkOpener(std::function<void(const QUrl&)> opener) { m_openLink = std::move(opener); }
    void SetTabHandler(std::function<void()> handler) { m_onTab = std::move(handler); }
    void SetContextMenuHandler(std::function<void(const QPoint& globalPos)> handler) {
        m_onContextMenu = std::move(handler);
    }
    // The link under a point of the viewport, or empty.
    QString LinkAt(const QPoint& viewportPos) const;
    // Number of finished lines held.
    int LineCount() const;
    // Length of Text().
    int CharacterCount() const;
    // The text from an offset of Text() to its end.
    QString TextFrom(int offset) const;
    // Number of lines held, the unfinished last one included.
    int HeldLines() const { return int(m_lines.size()); }

    // Reading the page back: every line held, each finished one ending in "\n"; one line's
    // shown text (stamp included, colour codes gone); how it is drawn, run by run.
    QString Text() const;
    QString LineText(int line) const;
    std::vector<zephtal::ShownRun> LineRuns(int line) const;
    // The line at the top of the view, the same number as the scroll bar's value.
    int FirstShownLine() const;
    // Scrolls as little as needed for a line held to be wholly in view (its top, when it is
    // taller than the view).
    void ShowLine(int line);

    // A place in the text: a line held (0 the oldest) and a column in its shown text.
    struct Place {
        int line = -1;
        int column = 0;
    };
    // The place under a point of the viewport (the nearest caret position), or line -1 when no
    // line is shown there.
    Place PlaceAt(const QPoint& viewportPos) const;
    // Where a place is drawn: the caret rectangle in viewport coordinates, empty when off view.
    QRect PlaceRect(const Place& place) const;

    void SelectAll();
    void Copy() const;
    bool HasSelection() const;
    // The selected text, lines separated by "\n".
    QString SelectedText() const;
    // The selection as offsets into Text(), start before end; (0, 0) when nothing is selected.
    std::pair<int, int> SelectionOffsets() const;
    void SetSelectionOffsets(int start, int end);

    // Offsets into Text() and places, both ways.
    int OffsetOf(const Place& place) const;
    Place PlaceOfOffset(int offset) const;

    // How many line layouts were made since the page was created, and how many are kept now:
    // both stay with the lines shown, not with the lines held.
    int LayoutsMade() const { return m_layoutsMade; }
    int LayoutsCached() const { return int(m_cache.size()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // A run of a line's shown text. Links need no href of their own: the address is the text.
    struct Run {
        std::uint32_t start;
        std::uint32_t length;
        QRgb colour;
        std::uint8_t flags; // kEmphasis, kLink
    };
    // What a kept line costs beyond its text, counted by sizeof and heap blocks (glibc adds 8
    // to 16 bytes to each block): this record, 40 bytes in the deque; the text's block header,
    // 16 bytes, and its terminating null; the runs' block, 16 bytes a run (about three in a
    // busy channel's line). About 140 bytes in all; bench/TranscriptBench.cpp measures it.
    struct Line {
        QString text;
        std::unique_ptr<Run[]> runs;
        std::uint32_t runCount = 0;
    };
    // A place by a line's serial number, which stays the same while older lines go.
    struct Mark {
        std::int64_t serial = 0;
        int column = 0;
        auto operator<=>(const Mark&) const = default;
    };
    struct CachedLayout {
        std::unique_ptr<QTextLayout> layout;
        std::uint64_t lastUse = 0;
    };

    // Pieces of the line being built, joined into its store when the line is finished or read.
    void AddPiece(const QString& piece, QRgb colour, bool emphasis);
    void AddPieceWithLinks(const QString& piece, QRgb colour, bool emphasis);
    void AddPieceRaw(const QString& piece, QRgb colour, std::uint8_t flags);
    void AddRuns(const QString& text, QRgb base, bool emphasis);
    // The colour a run's ink stands for in the present look.
    QRgb Resolve(QRgb ink) const;
    void ResolveInks();
    // The line being built goes into the store: finished, or as the open last line.
    void StoreLine(bool open);
    // After text came: the new line stored, the bound kept, the view and readers told.
    void Appended(int charsBefore);
    // The oldest lines dropped past the bound; their text when a screen reader is told.
    QString TrimToBound();

    const Line& LineAt(int index) const { return m_lines[std::size_t(index)]; }
    QTextLayout& LayoutOf(int index) const;
    void ForgetLayout(int index);
    void TrimCache() const;
    int TextWidth() const;
    int RowsThatFit() const;
    void UpdateRange() const;
    void UpdateRangeSoon();
    Mark Clamped(const Mark& mark) const;
    Mark MarkOf(const Place& place) const;
    std::pair<Mark, Mark> Ordered() const;
    // The character under a point (not the nearest caret position), or line -1.
    Place CharacterAt(const QPoint& viewportPos) const;
    // The edge of the character shown (a surrogate pair, a letter with its accents, an emoji
    // with its modifier) that a place falls inside, before or after it; the place's own column
    // when it falls between characters.
    int CharacterEdge(const Place& place, bool forward) const;

    zephtal::LineColours m_colours;
    // The colour table's entries, the stamp and the line kinds as the look shows them.
    static constexpr int kInkCount = 16 + 1 + 5;
    QRgb m_inks[kInkCount] = {};
    std::function<void(const QUrl&)> m_openLink;
    std::function<void()> m_onTab;
    std::function<void(const QPoint&)> m_onContextMenu;

    std::deque<Line> m_lines;
    std::int64_t m_firstSerial = 0; // the serial number of m_lines.front()
    bool m_lastOpen = false;        // the last line has no line break yet
    qsizetype m_charCount = 0;      // the text held, a line break counted for every line
    // The line being built from pieces: it goes into the store once finished or read.
    bool m_building = false;
    QString m_openText;
    std::vector<Run> m_openRuns;

    Mark m_anchor;
    Mark m_caret;
    bool m_selecting = false;
    bool m_linkPressed = false;
    bool m_scrollPending = false;
    QElapsedTimer m_lastScroll; // the last scroll to the end, which repaints the view
    mutable bool m_rangeDirty = false;
    bool m_scrollWhenShown = false;    // asked to follow the end while hidden
    mutable QElapsedTimer m_lastRange; // the last range made, which repaints the scroll bar
    bool m_rangeUpdatePosted = false;

    mutable std::unordered_map<std::int64_t, CachedLayout> m_cache; // by line serial
    mutable std::uint64_t m_useClock = 0;
    mutable int m_layoutsMade = 0;
    mutable int m_layoutWidth = -1;
};
