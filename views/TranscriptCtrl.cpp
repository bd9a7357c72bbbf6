#include "views/TranscriptCtrl.h"

#include "views/Look.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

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

constexpr std::uint8_t kEmphasis = 1;
constexpr std::uint8_t kLink = 2;

// A run's ink is an opaque colour of its own, or, without alpha, a slot of the look (the colour
// table's entries, the stamp, the line kinds): a change of look then recolours every line held.
constexpr QRgb kStampInk = 16;
constexpr QRgb KindInk(LineKind kind) { return QRgb(17 + int(kind)); }
constexpr QRgb kLastInk = KindInk(LineKind::Error);

// Room around the text, as the old document margin left it.
constexpr int kMargin = 4;

// An address runs to the first blank (the ideographic space too), quote, angle bracket,
// Japanese bracket or punctuation mark, or emoji: Japanese letters stay in it (a wiki's page
// names), while the sentence around it usually starts at a bracket or ends at a mark, and an
// emoji after an address is the speaker's, not the address's.
const QRegularExpression& LinkPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:https?://|ftp://|www\.|mailto:))"
                       R"([^\s<>"\x{3000}-\x{3003}\x{3008}-\x{3011}\x{3014}-\x{301F})"
                       R"(\x{FF01}\x{FF08}\x{FF09}\x{FF0C}\x{FF0E}\x{FF1F}\x{FF61}-\x{FF65})"
                       R"(\x{2600}-\x{27BF}\x{FE0F}\x{1F000}-\x{1FAFF}]+)"),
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

int HeightOf(const QTextLayout& layout) { return int(std::ceil(layout.boundingRect().height())); }

// What a screen reader reads of a page: its text, the selection and where a character is.
class TranscriptAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TranscriptAccessible(CTranscriptCtrl* page)
        : QAccessibleWidget(page, QAccessible::EditableText), m_page(page) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return m_page->Text();
        return QAccessibleWidget::text(t);
    }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && m_page->HasSelection())
            std::tie(*startOffset, *endOffset) = m_page->SelectionOffsets();
    }
    int selectionCount() const override { return m_page->HasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        m_page->SetSelectionOffsets(startOffset, endOffset);
    }
    void removeSelection(int) override { m_page->SetSelectionOffsets(0, 0); }
    void setSelection(int, int startOffset, int endOffset) override {
        m_page->SetSelectionOffsets(startOffset, endOffset);
    }
    // The page has no caret of its own; the reader starts at the newest text.
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        return m_page->Text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return m_page->CharacterCount(); }
    QRect characterRect(int offset) const override {
        const QRect caret = m_page->PlaceRect(m_page->PlaceOfOffset(offset));
        if (caret.isEmpty())
            return {};
        return QRect(m_page->viewport()->mapToGlobal(caret.topLeft()), caret.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const CTranscriptCtrl::Place place =
            m_page->PlaceAt(m_page->viewport()->mapFromGlobal(point));
        return place.line < 0 ? -1 : m_page->OffsetOf(place);
    }
    void scrollToSubstring(int startIndex, int) override {
        m_page->ShowLine(m_page->PlaceOfOffset(startIndex).line);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    CTranscriptCtrl* m_page;
};

QAccessibleInterface* TranscriptAccessibleFactory(const QString&, QObject* object) {
    if (auto* page = dynamic_cast<CTranscriptCtrl*>(object))
        return new TranscriptAccessible(page);
    return nullptr;
}

// A scroll bar that repaints only when what it shows changes. Under a flood the range grows at
// every frame while the slider, at its shortest and at the end, stays put; and a scroll bar
// drawn by the Fusion style costs more than the page's text. The page holds it while it sets the
// range and then the value, so the step in between (the end moved, the value not yet) is not
// taken for a change.
class CSteadyScrollBar final : public QScrollBar {
public:
    explicit CSteadyScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

    // While held, changes are only noted; the release repaints if the bar looks different. A
    // hold that does not settle leaves that to the next change, for a change that another,
    // already coming, completes.
    class Hold {
    public:
        explicit Hold(QScrollBar* bar, bool settle = true)
            : m_bar(static_cast<CSteadyScrollBar*>(bar)), m_settle(settle) {
            ++m_bar->m_held;
        }
        ~Hold() {
            if (--m_bar->m_held == 0 && m_settle && std::exchange(m_bar->m_changed, false))
                m_bar->RepaintIfChanged(SliderValueChange);
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        CSteadyScrollBar* m_bar;
        bool m_settle;
    };

protected:
    void sliderChange(SliderChange change) override {
        if (m_held > 0 && change != SliderOrientationChange) {
            m_changed = true;
            return;
        }
        RepaintIfChanged(change);
    }
    void paintEvent(QPaintEvent* event) override {
        m_painted = Shown();
        QScrollBar::paintEvent(event);
    }

private:
    // What the bar looks like: where its slider is, and which of its ends it is at.
    struct Look {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look Shown() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        this),
                value() == minimum(), value() == maximum()};
    }
    void RepaintIfChanged(SliderChange change) {
        // A style that shows the bar for a moment on each change needs every one.
        if (change == SliderOrientationChange || Shown() != m_painted ||
            style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this))
            QScrollBar::sliderChange(change);
    }

    Look m_painted;
    int m_held = 0;
    bool m_changed = false;
};

} // namespace

CTranscriptCtrl::CTranscriptCtrl(const LineColours& colours, const QFont& font, QWidget* parent)
    : QAbstractScrollArea(parent), m_colours(colours),
      m_openLink([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(TranscriptAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBar(new CSteadyScrollBar(this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(1);
    // The scroll bar changes with every frame of a flood: filled, its own repaint stops there
    // instead of repainting the window beneath it.
    verticalScrollBar()->setAutoFillBackground(true);
    if (QWidget* container = verticalScrollBar()->parentWidget(); container && container != this)
        container->setAutoFillBackground(true);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setFont(font);
    SetColours(colours);
}

CTranscriptCtrl::~CTranscriptCtrl() = default;

QColor CTranscriptCtrl::Background() const {
    return m_colours.background.isValid() ? m_colours.background : palette().color(QPalette::Base);
}

void CTranscriptCtrl::SetColours(const LineColours& colours) {
    m_colours = colours;
    if (colours.background.isValid()) {
        QPalette pal = palette();
        pal.setColor(QPalette::Base, colours.background);
        pal.setColor(QPalette::Text, colours.other);
        setPalette(pal);
    }
    ResolveInks();
}

void CTranscriptCtrl::ResolveInks() {
    static_assert(kLastInk + 1 == QRgb(kInkCount));
    const QColor background = Background();
    for (int i = 0; i < 16; ++i)
        m_inks[i] = WithContrast(IrcColour(i), background).rgb();
    m_inks[kStampInk] = WithContrast(m_colours.stamp, background).rgb();
    for (const LineKind kind :
         {LineKind::Own, LineKind::Server, LineKind::ServerReply, LineKind::Other, LineKind::Error})
        m_inks[KindInk(kind)] = WithContrast(m_colours.For(kind), background).rgb();
    m_cache.clear();
    viewport()->update();
}

QRgb CTranscriptCtrl::Resolve(QRgb ink) const {
    if (qAlpha(ink) == 0 && ink <= kLastInk)
        return m_inks[ink];
    return WithContrast(QColor(ink), Background()).rgb();
}

int CTranscriptCtrl::LineCount() const { return HeldLines() - (m_lastOpen ? 1 : 0); }

// ---- the store ----------------------------------------------------------------------------

void CTranscriptCtrl::AddPieceRaw(const QString& piece, QRgb colour, std::uint8_t flags) {
    // Line breaks end the line being built: CR LF is one break, a lone CR or LF one each.
    qsizetype from = 0;
    const qsizetype n = piece.size();
    for (qsizetype i = 0; i <= n; ++i) {
        const bool atBreak = i < n && (piece[i] == u'\n' || piece[i] == u'\r');
        if (i < n && !atBreak)
            continue;
        if (i > from) {
            if (!m_building) {
                m_building = true;
                if (m_lastOpen) {
                    const Line& open = m_lines.back();
                    m_openText = open.text;
                    m_openRuns.assign(open.runs.get(), open.runs.get() + open.runCount);
                }
            }
            const auto start = std::uint32_t(m_openText.size());
            const auto length = std::uint32_t(i - from);
            m_openText.append(QStringView(piece).mid(from, i - from));
            Run* last = m_openRuns.empty() ? nullptr : &m_openRuns.back();
            // Neighbours of one look share a run; links stay apart, each is its own address.
            if (last && last->colour == colour && last->flags == flags && !(flags & kLink) &&
                last->start + last->length == start)
                last->length += length;
            else
                m_openRuns.push_back({start, length, colour, flags});
        }
        if (atBreak) {
            if (piece[i] == u'\r' && i + 1 < n && piece[i + 1] == u'\n')
                ++i;
            StoreLine(false);
        }
        from = i + 1;
    }
}

void CTranscriptCtrl::StoreLine(bool open) {
    if (open && !m_building)
        return; // nothing new to keep open
    Line line;
    if (m_building) {
        // A fresh block of the exact size: the builder's spare capacity stays behind.
        line.text = QString(m_openText.constData(), m_openText.size());
        line.runCount = std::uint32_t(m_openRuns.size());
        if (!m_openRuns.empty()) {
            line.runs = std::make_unique<Run[]>(m_openRuns.size());
            std::copy(m_openRuns.begin(), m_openRuns.end(), line.runs.get());
        }
        m_openText.clear();
        m_openRuns.clear();
        m_building = false;
    } else if (m_lastOpen) {
        m_lastOpen = false; // the open line just gets its break
        return;
    }
    m_charCount += line.text.size();
    if (m_lastOpen) {
        m_cache.erase(m_firstSerial + HeldLines() - 1);
        m_charCount -= m_lines.back().text.size();
        m_lines.back() = std::move(line);
    } else {
        m_charCount += 1; // its line break, counted before it comes
        m_lines.push_back(std::move(line));
    }
    m_lastOpen = open;
}

void CTranscriptCtrl::AddPiece(const QString& piece, QRgb colour, bool emphasis) {
    AddPieceRaw(piece, colour, emphasis ? kEmphasis : 0);
}

void CTranscriptCtrl::AddPieceWithLinks(const QString& piece, QRgb colour, bool emphasis) {
    if (!MayHoldLink(piece)) {
        AddPiece(piece, colour, emphasis);
        return;
    }
    qsizetype done = 0;
    for (auto it = LinkPattern().globalMatch(piece); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype start = match.capturedStart();
        const qsizetype length = TrimTrailingPunctuation(piece, start, match.capturedLength());
        if (start > done)
            AddPiece(piece.mid(done, start - done), colour, emphasis);
        if (length > 0)
            AddPieceRaw(piece.mid(start, length), colour,
                        std::uint8_t(kLink | (emphasis ? kEmphasis : 0)));
        done = start + length;
    }
    if (done < piece.size())
        AddPiece(piece.mid(done), colour, emphasis);
}

void CTranscriptCtrl::AddRuns(const QString& text, QRgb base, bool emphasis) {
    for (const ColourRun& run : SplitColourCodes(text))
        AddPieceWithLinks(run.text, run.colour == kBaseColour ? base : QRgb(run.colour), emphasis);
}

int CTranscriptCtrl::CharacterCount() const { return int(m_charCount) - (m_lastOpen ? 1 : 0); }

QString CTranscriptCtrl::TextFrom(int offset) const {
    // From the end back: the newest lines are the ones asked for. Each line starts after the
    // lines before it and their breaks, the open last line's break counted as if it came.
    int at = int(m_charCount);
    int line = HeldLines();
    while (line > 0 && at > offset)
        at -= int(LineAt(--line).text.size()) + 1;
    QString text;
    for (int i = line; i < HeldLines(); ++i) {
        text += LineAt(i).text;
        if (i < LineCount())
            text += u'\n';
    }
    return text.mid(offset - at);
}

void CTranscriptCtrl::Appended(int charsBefore) {
    StoreLine(true);
    const QString dropped = TrimToBound();
    if (QAccessible::isActive()) {
        // A screen reader follows the page: the oldest text gone, the newest come.
        if (!dropped.isEmpty()) {
            QAccessibleTextRemoveEvent removed(this, 0, dropped);
            QAccessible::updateAccessibility(&removed);
        }
        const int from = std::max(0, charsBefore - int(dropped.size()));
        if (CharacterCount() > from) {
            QAccessibleTextInsertEvent inserted(this, from, TextFrom(from));
            QAccessible::updateAccessibility(&inserted);
        }
    }
    // The scroll bar's exact end waits for the next frame, which lays out only the last lines;
    // until then it reaches at least every line, so that it can be set right away. It grows in
    // steps: each change of its range repaints the bar.
    QScrollBar* bar = verticalScrollBar();
    if (bar->maximum() < HeldLines() - 1) {
        // Off the end only until the scroll to the end that is coming, if one is: not shown.
        const CSteadyScrollBar::Hold hold(bar, !m_scrollPending);
        bar->setMaximum(HeldLines() | 63);
    }
    UpdateRangeSoon();
    // A line below the view changes nothing on screen (every line takes a row at least), and a
    // scroll to the end that is coming repaints anyway.
    if (!m_scrollPending && HeldLines() - 1 - FirstShownLine() <= RowsThatFit())
        viewport()->update();
}

void CTranscriptCtrl::AppendRun(const QString& text, const QColor& base, bool emphasis) {
    const int before = CharacterCount();
    AddRuns(text, base.rgb(), emphasis);
    Appended(before);
}

void CTranscriptCtrl::AddLine(const QString& stamp, const QString& text, bool emphasis) {
    const int before = CharacterCount();
    AddPiece(stamp, kStampInk, false);
    AddRuns(text, KindInk(ClassifyLine(text)), emphasis);
    Appended(before);
}

void CTranscriptCtrl::LoadHistory(const QString& history) {
    const int before = CharacterCount();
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
        AddPiece(line.left(kStampLength), kStampInk, false);
        const QString rest = line.mid(kStampLength);
        AddRuns(rest, KindInk(ClassifyHistoryLine(rest)), false);
    }
    Appended(before);
    ScrollToEnd();
}

void CTranscriptCtrl::Clear() {
    // Serial numbers go on from where they were, so no mark or cached layout of a dropped line
    // can name a line that comes later.
    for (int i = 0; i < HeldLines(); ++i)
        m_cache.erase(m_firstSerial + i);
    m_firstSerial += HeldLines();
    m_lines.clear();
    m_lastOpen = false;
    m_charCount = 0;
    m_building = false;
    m_openText.clear();
    m_openRuns.clear();
    m_anchor = m_caret = {m_firstSerial, 0};
    m_selecting = false;
    UpdateRange();
    viewport()->update();
}

QString CTranscriptCtrl::TrimToBound() {
    const int excess = LineCount() - kMaxLines;
    if (excess <= 0)
        return {};
    const int drop = std::min(LineCount(), excess + kTrimLines);
    QString dropped;
    const bool tellReader = QAccessible::isActive();
    for (int i = 0; i < drop; ++i) {
        m_charCount -= LineAt(i).text.size() + 1;
        if (tellReader)
            dropped += LineAt(i).text + u'\n';
    }
    QScrollBar* bar = verticalScrollBar();
    const int firstShown = bar->value();
    for (int i = 0; i < drop; ++i)
        m_cache.erase(m_firstSerial + i);
    m_lines.erase(m_lines.begin(), m_lines.begin() + drop);
    m_firstSerial += drop;
    // Whoever reads older lines keeps the same text in view.
    bar->setValue(std::max(0, firstShown - drop));
    return dropped;
}

// ---- reading back ---------------------------------------------------------------------------

QString CTranscriptCtrl::Text() const {
    QString text;
    text.reserve(m_charCount);
    for (const Line& line : m_lines) {
        text += line.text;
        text += u'\n';
    }
    if (m_lastOpen)
        text.chop(1);
    return text;
}

QString CTranscriptCtrl::LineText(int line) const {
    return line >= 0 && line < HeldLines() ? LineAt(line).text : QString();
}

std::vector<ShownRun> CTranscriptCtrl::LineRuns(int index) const {
    std::vector<ShownRun> runs;
    if (index < 0 || index >= HeldLines())
        return runs;
    const Line& line = LineAt(index);
    const bool boldFont = font().bold();
    for (std::uint32_t i = 0; i < line.runCount; ++i) {
        const Run& run = line.runs[i];
        const QString text = line.text.mid(run.start, run.length);
        runs.push_back({text, QColor(Resolve(run.colour)),
                        ((run.flags & kEmphasis) != 0) != boldFont,
                        (run.flags & kLink) ? text : QString()});
    }
    return runs;
}

int CTranscriptCtrl::FirstShownLine() const {
    return std::clamp(verticalScrollBar()->value(), 0, std::max(0, HeldLines() - 1));
}

void CTranscriptCtrl::ShowLine(int line) {
    if (line < 0 || line >= HeldLines())
        return;
    // A scroll to the end still to come would take the line away again.
    m_scrollPending = false;
    m_scrollWhenShown = false;
    UpdateRange();
    QScrollBar* bar = verticalScrollBar();
    const int room = viewport()->height() - 2 * kMargin;
    const int first = FirstShownLine();
    if (line < first) {
        bar->setValue(line);
        return;
    }
    // Below the top: shown when it and the lines above it fit; else it becomes the bottom line.
    int used = 0;
    for (int i = first; i <= line; ++i) {
        used += HeightOf(LayoutOf(i));
        if (used > room)
            break;
    }
    if (used <= room)
        return;
    int top = line;
    for (used = HeightOf(LayoutOf(line)); top > 0; --top) {
        used += HeightOf(LayoutOf(top - 1));
        if (used > room)
            break;
    }
    bar->setValue(top);
}

int CTranscriptCtrl::OffsetOf(const Place& place) const {
    if (place.line < 0)
        return 0;
    int offset = 0;
    for (int i = 0; i < place.line && i < HeldLines(); ++i)
        offset += int(LineAt(i).text.size()) + 1;
    return offset + place.column;
}

CTranscriptCtrl::Place CTranscriptCtrl::PlaceOfOffset(int offset) const {
    if (HeldLines() == 0)
        return {};
    offset = std::max(0, offset);
    for (int i = 0; i < HeldLines(); ++i) {
        const int length = int(LineAt(i).text.size());
        if (offset <= length)
            return {i, offset};
        offset -= length + 1;
    }
    return {HeldLines() - 1, int(m_lines.back().text.size())};
}

// ---- selection ------------------------------------------------------------------------------

CTranscriptCtrl::Mark CTranscriptCtrl::Clamped(const Mark& mark) const {
    if (HeldLines() == 0)
        return {m_firstSerial, 0};
    if (mark.serial < m_firstSerial)
        return {m_firstSerial, 0};
    const std::int64_t last = m_firstSerial + HeldLines() - 1;
    if (mark.serial > last)
        return {last, int(m_lines.back().text.size())};
    const int length = int(LineAt(int(mark.serial - m_firstSerial)).text.size());
    return {mark.serial, std::clamp(mark.column, 0, length)};
}

CTranscriptCtrl::Mark CTranscriptCtrl::MarkOf(const Place& place) const {
    return Clamped({m_firstSerial + std::max(0, place.line), place.column});
}

std::pair<CTranscriptCtrl::Mark, CTranscriptCtrl::Mark> CTranscriptCtrl::Ordered() const {
    const Mark a = Clamped(m_anchor);
    const Mark b = Clamped(m_caret);
    return a < b ? std::pair{a, b} : std::pair{b, a};
}

bool CTranscriptCtrl::HasSelection() const {
    const auto [from, to] = Ordered();
    return from != to;
}

void CTranscriptCtrl::SelectAll() {
    if (HeldLines() == 0)
        return;
    m_anchor = {m_firstSerial, 0};
    m_caret = {m_firstSerial + HeldLines() - 1, int(m_lines.back().text.size())};
    viewport()->update();
}

QString CTranscriptCtrl::SelectedText() const {
    const auto [from, to] = Ordered();
    if (from == to)
        return {};
    QString text;
    for (std::int64_t serial = from.serial; serial <= to.serial; ++serial) {
        const QString& line = LineAt(int(serial - m_firstSerial)).text;
        const int begin = serial == from.serial ? from.column : 0;
        const int end = serial == to.serial ? to.column : int(line.size());
        if (serial != from.serial)
            text += u'\n';
        text += QStringView(line).mid(begin, end - begin);
    }
    return text;
}

void CTranscriptCtrl::Copy() const {
    if (HasSelection())
        QApplication::clipboard()->setText(SelectedText());
}

std::pair<int, int> CTranscriptCtrl::SelectionOffsets() const {
    const auto [from, to] = Ordered();
    if (from == to)
        return {0, 0};
    return {OffsetOf({int(from.serial - m_firstSerial), from.column}),
            OffsetOf({int(to.serial - m_firstSerial), to.column})};
}

void CTranscriptCtrl::SetSelectionOffsets(int start, int end) {
    // The lower end moves back and the upper one on out of a character they fall inside: a
    // reader's offsets count UTF-16 units, which may split a surrogate pair or an accent from
    // its letter.
    const bool reversed = end < start;
    Place from = PlaceOfOffset(reversed ? end : start);
    Place to = PlaceOfOffset(reversed ? start : end);
    from.column = CharacterEdge(from, false);
    to.column = start == end ? from.column : CharacterEdge(to, true);
    m_anchor = MarkOf(reversed ? to : from);
    m_caret = MarkOf(reversed ? from : to);
    viewport()->update();
}

int CTranscriptCtrl::CharacterEdge(const Place& place, bool forward) const {
    if (place.line < 0 || place.line >= HeldLines())
        return place.column;
    const QString& text = LineAt(place.line).text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(place.column);
    if (finder.isAtBoundary())
        return place.column;
    const qsizetype edge = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    return edge < 0 ? place.column : int(edge);
}

// ---- layout ---------------------------------------------------------------------------------

int CTranscriptCtrl::TextWidth() const { return std::max(1, viewport()->width() - 2 * kMargin); }

QTextLayout& CTranscriptCtrl::LayoutOf(int index) const {
    if (m_layoutWidth != TextWidth()) {
        m_cache.clear();
        m_layoutWidth = TextWidth();
    }
    const std::int64_t serial = m_firstSerial + index;
    CachedLayout& cached = m_cache[serial];
    cached.lastUse = ++m_useClock;
    if (cached.layout)
        return *cached.layout;

    const Line& line = LineAt(index);
    const QFont base = font();
    auto layout = std::make_unique<QTextLayout>(line.text, base, viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(qsizetype(line.runCount));
    for (std::uint32_t i = 0; i < line.runCount; ++i) {
        const Run& run = line.runs[i];
        QTextCharFormat format;
        format.setForeground(QColor(Resolve(run.colour)));
        if (run.flags & kEmphasis)
            format.setFontWeight(base.bold() ? QFont::Normal : QFont::Bold);
        if (run.flags & kLink)
            format.setFontUnderline(true);
        formats.push_back({int(run.start), int(run.length), format});
    }
    layout->setFormats(formats);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(m_layoutWidth);
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout->endLayout();
    ++m_layoutsMade;
    cached.layout = std::move(layout);
    return *cached.layout;
}

void CTranscriptCtrl::TrimCache() const {
    // Enough for a screen of one-row lines twice over (the lines shown and the last lines the
    // scroll bar's end is measured by); the least recently used go first.
    const auto bound = 4 * std::size_t(RowsThatFit()) + 16;
    if (m_cache.size() <= bound)
        return;
    std::vector<std::uint64_t> uses;
    uses.reserve(m_cache.size());
    for (const auto& [serial, cached] : m_cache)
        uses.push_back(cached.lastUse);
    const std::size_t keep = bound / 2;
    std::nth_element(uses.begin(), uses.end() - std::ptrdiff_t(keep), uses.end());
    const std::uint64_t oldestKept = *(uses.end() - std::ptrdiff_t(keep));
    std::erase_if(m_cache, [&](const auto& entry) { return entry.second.lastUse < oldestKept; });
}

int CTranscriptCtrl::RowsThatFit() const {
    // A laid-out row is the font's height (ascent and descent, no leading) or taller.
    const QFontMetrics metrics(font());
    const int spacing = std::max(1, std::min(metrics.height(), metrics.lineSpacing()));
    return std::max(1, viewport()->height() / spacing + 1);
}

void CTranscriptCtrl::UpdateRange() const {
    m_rangeDirty = false;
    m_lastRange.start();
    QScrollBar* bar = verticalScrollBar();
    const CSteadyScrollBar::Hold hold(bar);
    // The end is where the last lines just fit: as many whole lines from the bottom as the
    // view holds (at least one).
    const int room = viewport()->height() - 2 * kMargin;
    int fit = 0;
    for (int used = 0, i = HeldLines() - 1; i >= 0; --i) {
        used += HeightOf(LayoutOf(i));
        if (used > room)
            break;
        ++fit;
    }
    const int maximum = std::max(0, HeldLines() - std::max(1, fit));
    bar->setRange(0, maximum);
    bar->setPageStep(std::max(1, fit));
    TrimCache();
}

void CTranscriptCtrl::UpdateRangeSoon() {
    m_rangeDirty = true;
    // A hidden page makes its range when it is shown (or whatever needs it first).
    if (m_rangeUpdatePosted || !isVisible())
        return;
    m_rangeUpdatePosted = true;
    // A new range repaints the scroll bar (and what is under it): at most once a frame, however
    // many reads from the socket a flood takes. What needs the exact range first makes it.
    const qint64 since = m_lastRange.isValid() ? m_lastRange.elapsed() : kFrameMs;
    QTimer::singleShot(int(std::max<qint64>(0, kFrameMs - since)), this, [this] {
        m_rangeUpdatePosted = false;
        // A scroll to the end that is coming makes the range with it; made now, the bar would
        // show the slider off the end for a frame.
        if (m_rangeDirty && !m_scrollPending)
            UpdateRange();
    });
}

// ---- where things are ---------------------------------------------------------------------

CTranscriptCtrl::Place CTranscriptCtrl::PlaceAt(const QPoint& viewportPos) const {
    if (HeldLines() == 0)
        return {};
    int y = kMargin;
    const int bottom = viewport()->height();
    for (int i = FirstShownLine(); i < HeldLines(); ++i) {
        const QTextLayout& layout = LayoutOf(i);
        const int height = HeightOf(layout);
        const bool last = i == HeldLines() - 1 || y + height >= bottom;
        if (viewportPos.y() < y + height || last) {
            const qreal localY = viewportPos.y() - y;
            for (int r = 0; r < layout.lineCount(); ++r) {
                const QTextLine row = layout.lineAt(r);
                if (localY < row.y() + row.height() || r == layout.lineCount() - 1)
                    return {i, row.xToCursor(viewportPos.x() - kMargin)};
            }
            return {i, 0};
        }
        y += height;
    }
    return {};
}

CTranscriptCtrl::Place CTranscriptCtrl::CharacterAt(const QPoint& viewportPos) const {
    int y = kMargin;
    const int bottom = viewport()->height();
    for (int i = FirstShownLine(); i < HeldLines() && y < bottom; ++i) {
        const QTextLayout& layout = LayoutOf(i);
        const int height = HeightOf(layout);
        if (viewportPos.y() >= y && viewportPos.y() < y + height) {
            const qreal localY = viewportPos.y() - y;
            const qreal x = viewportPos.x() - kMargin;
            for (int r = 0; r < layout.lineCount(); ++r) {
                const QTextLine row = layout.lineAt(r);
                if (localY >= row.y() + row.height())
                    continue;
                if (x < row.x() || x >= row.x() + row.naturalTextWidth())
                    return {};
                int at = row.xToCursor(x, QTextLine::CursorBetweenCharacters);
                if (x < row.cursorToX(at))
                    --at;
                return at < row.textStart() ? Place{} : Place{i, at};
            }
            return {};
        }
        y += height;
    }
    return {};
}

QRect CTranscriptCtrl::PlaceRect(const Place& place) const {
    if (place.line < FirstShownLine() || place.line >= HeldLines())
        return {};
    int y = kMargin;
    for (int i = FirstShownLine(); i < place.line; ++i) {
        y += HeightOf(LayoutOf(i));
        if (y >= viewport()->height())
            return {};
    }
    const QTextLayout& layout = LayoutOf(place.line);
    const QTextLine row = layout.lineForTextPosition(place.column);
    if (!row.isValid())
        return {};
    const int x = kMargin + int(row.cursorToX(place.column));
    return QRect(x, y + int(row.y()), 1, int(std::ceil(row.height())));
}

QString CTranscriptCtrl::LinkAt(const QPoint& viewportPos) const {
    const Place at = CharacterAt(viewportPos);
    if (at.line < 0)
        return {};
    const Line& line = LineAt(at.line);
    for (std::uint32_t i = 0; i < line.runCount; ++i) {
        const Run& run = line.runs[i];
        if (std::uint32_t(at.column) >= run.start &&
            std::uint32_t(at.column) < run.start + run.length)
            return (run.flags & kLink) ? line.text.mid(run.start, run.length) : QString();
    }
    return {};
}

// ---- painting and geometry ----------------------------------------------------------------

void CTranscriptCtrl::paintEvent(QPaintEvent* event) {
    // With a scroll to the end coming, the range waits for it (see UpdateRangeSoon).
    if (m_rangeDirty && !m_scrollPending)
        UpdateRange();
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const auto [from, to] = Ordered();
    const bool selected = from != to;
    QTextCharFormat selection;
    selection.setBackground(palette().brush(QPalette::Highlight));
    selection.setForeground(palette().brush(QPalette::HighlightedText));
    // Only the lines within the region to be drawn (a drag repaints a few of them).
    const QRect dirty = event->rect();
    int y = kMargin;
    const int bottom = std::min(viewport()->height(), dirty.bottom() + 1);
    for (int i = FirstShownLine(); i < HeldLines() && y < bottom; ++i) {
        const QTextLayout& layout = LayoutOf(i);
        const int height = HeightOf(layout);
        if (y + height <= dirty.top()) {
            y += height;
            continue;
        }
        QList<QTextLayout::FormatRange> ranges;
        const std::int64_t serial = m_firstSerial + i;
        if (selected && serial >= from.serial && serial <= to.serial) {
            const int begin = serial == from.serial ? from.column : 0;
            const int end = serial == to.serial ? to.column : int(LineAt(i).text.size());
            if (end > begin)
                ranges.push_back({begin, end - begin, selection});
        }
        layout.draw(&painter, QPointF(kMargin, y), ranges);
        y += height;
    }
    TrimCache();
}

void CTranscriptCtrl::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A narrower or shorter view needs a later first line to end on the newest one; lines that
    // came since the range was last made are not "at the end" until they are scrolled to.
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = !m_rangeDirty && bar->value() >= bar->maximum();
    UpdateRange();
    if (atEnd)
        bar->setValue(bar->maximum());
}

void CTranscriptCtrl::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (std::exchange(m_scrollWhenShown, false))
        ScrollToEnd();
    else if (m_rangeDirty)
        UpdateRange();
}

void CTranscriptCtrl::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        ResolveInks(); // the base colour may be the palette's
    if (event->type() == QEvent::FontChange) {
        m_cache.clear();
        UpdateRangeSoon();
        viewport()->update();
    }
}

void CTranscriptCtrl::scrollContentsBy(int, int) { viewport()->update(); }

void CTranscriptCtrl::SetDisplayFont(const QFont& newFont) {
    // Colours stay; emphasis turns round by itself, being drawn against the font's weight.
    setFont(newFont);
    m_cache.clear();
    ScrollToEnd();
}

void CTranscriptCtrl::ScrollToEnd() {
    m_scrollPending = false;
    m_lastScroll.start();
    QScrollBar* bar = verticalScrollBar();
    const CSteadyScrollBar::Hold hold(bar);
    UpdateRange();
    bar->setValue(bar->maximum());
    // The lines added since may fit without a scroll.
    viewport()->update();
}

void CTranscriptCtrl::ScrollToEndSoon() {
    // A page nobody sees scrolls as it is shown: the pages behind the current one must not each
    // lay out their last lines at every frame of a flood.
    if (!isVisible()) {
        m_scrollWhenShown = true;
        return;
    }
    if (m_scrollPending)
        return;
    m_scrollPending = true;
    // At most one scroll, and so one repaint, per kFrameMs: a flood shows as fast as it can be
    // read rather than once for every read from the socket. A line after a quiet spell shows
    // at once.
    const qint64 since = m_lastScroll.isValid() ? m_lastScroll.elapsed() : kFrameMs;
    QTimer::singleShot(int(std::max<qint64>(0, kFrameMs - since)), this, [this] {
        if (m_scrollPending)
            ScrollToEnd();
    });
}

// ---- input --------------------------------------------------------------------------------

void CTranscriptCtrl::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    if (delta.y() == 0 && delta.x() != 0) {
        event->ignore(); // a sideways wheel
        return;
    }
    if (m_rangeDirty)
        UpdateRange();
    // One line per wheel message, however far the wheel turned.
    QScrollBar* bar = verticalScrollBar();
    if (delta.y() >= 0)
        bar->setValue(bar->value() - 1);
    else if (bar->value() < LineCount() - 2)
        bar->setValue(bar->value() + 1);
    event->accept();
}

void CTranscriptCtrl::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::SelectAll) {
        SelectAll();
        return;
    }
    if (event == QKeySequence::Copy) {
        Copy();
        return;
    }
    if (m_rangeDirty)
        UpdateRange();
    QScrollBar* bar = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_Up:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Down:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_Home:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    case Qt::Key_End:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CTranscriptCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    const QString link = LinkAt(at);
    if (!link.isEmpty()) {
        if (const std::optional<QUrl> url = LinkTarget(link); url && m_openLink)
            m_openLink(*url);
        m_linkPressed = true;
        event->accept();
        return;
    }
    const Place place = PlaceAt(at);
    m_caret = MarkOf(place);
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = m_caret;
    m_selecting = place.line >= 0;
    viewport()->update();
    event->accept();
}

void CTranscriptCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !LinkAt(event->position().toPoint()).isEmpty()) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const Place place = PlaceAt(event->position().toPoint());
    if (place.line < 0)
        return;
    const QString& text = LineAt(place.line).text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(place.column);
    qsizetype start = place.column;
    if (!(finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)))
        start = std::max<qsizetype>(0, finder.toPreviousBoundary());
    finder.setPosition(place.column);
    qsizetype end = finder.toNextBoundary();
    if (end < 0)
        end = text.size();
    m_anchor = MarkOf({place.line, int(start)});
    m_caret = MarkOf({place.line, int(end)});
    m_selecting = false;
    viewport()->update();
    event->accept();
}

void CTranscriptCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    if (m_linkPressed) {
        m_linkPressed = false;
        event->accept();
        return;
    }
    m_selecting = false;
    if (HasSelection() && QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(SelectedText(), QClipboard::Selection);
    event->accept();
}

void CTranscriptCtrl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        // Dragging past an edge moves the view a line at a time.
        if (m_rangeDirty)
            UpdateRange();
        QScrollBar* bar = verticalScrollBar();
        if (at.y() < 0)
            bar->setValue(bar->value() - 1);
        else if (at.y() >= viewport()->height())
            bar->setValue(bar->value() + 1);
        const Place place = PlaceAt(at);
        if (place.line >= 0)
            m_caret = MarkOf(place);
        viewport()->update();
        event->accept();
        return;
    }
    const bool overLink = !LinkAt(at).isEmpty();
    viewport()->setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
    event->accept();
}

bool CTranscriptCtrl::focusNextPrevChild(bool next) {
    // Tab goes to the input line rather than along the focus chain.
    if (next && m_onTab) {
        m_onTab();
        return true;
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void CTranscriptCtrl::contextMenuEvent(QContextMenuEvent* event) {
    if (m_onContextMenu) {
        m_onContextMenu(event->globalPos());
        event->accept();
        return;
    }
    QAbstractScrollArea::contextMenuEvent(event);
}
