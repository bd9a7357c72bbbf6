/*
 * Lays out one conversation pane: a caption strip with a pin button at the top, one transcript per
 * target stacked in the same rectangle with only m_current shown, and the input line at the
 * bottom. When open, a find bar lies over the transcript's bottom edge. Targets are keyed by their
 * upper-cased name in m_targets, which owns the transcripts and deletes them on close or
 * replacement. The session talks to the pane in UTF-8 std::string, converted to QString at each
 * call. New lines scroll the page to its end unless the pin has locked scrolling, and a palette
 * change recomputes the colours of every transcript.
 */
#include "views/ReceiveView.h"

#include "platform/Utf8.h"
#include "views/CaptionStrip.h"
#include "views/FindBar.h"
#include "views/FlatButton.h"
#include "views/Icons.h"
#include "views/InputEdit.h"
#include "views/Look.h"
#include "views/QtText.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QShortcut>

using namespace zephtal;

namespace {

// Heights in pixels. From the top come the caption strip, the transcript, a kGapAboveInput gap and
// the input line; the find bar covers the transcript's bottom kFindBarHeight pixels.
constexpr int kInputHeight = 20;
constexpr int kGapAboveInput = 5;
constexpr int kFindBarHeight = 28;
// A transcript's frame and the margins around its text.
constexpr int kTranscriptChrome = 12;

} // namespace

CReceiveView::CReceiveView(const DisplayFont& font, QWidget* parent)
    : QWidget(parent), m_font(font), m_colours(PageColours(palette())),
      m_caption(new CCaptionStrip(this)), m_pin(new CFlatButton(icons::PinReleased(), this)),
      m_input(new CInputEdit(this)), m_findBar(new CFindBar(this)), m_editMenu(new QMenu(this)) {
    setAutoFillBackground(true);
    // The widgets are children of the view, so Qt deletes them with it. ApplyLook runs here before
    // any transcript exists, so it only sets the pane's palette and colours.
    ApplyLook();

    QObject::connect(m_pin, &QAbstractButton::clicked, this, [this] { TogglePin(); });
    ShowPinState();
    // Keeps the caption text clear of the pin at the right edge.
    m_caption->SetRightMargin(CFlatButton::kWidth + 2);
    // Focusing the pane focuses the input line.
    setFocusProxy(m_input);
    // The user keeps typing while reading back: the keys page the conversation shown.
    m_input->SetPageHandler([this](int direction) {
        if (m_current)
            m_current->verticalScrollBar()->triggerAction(direction < 0
                                                              ? QAbstractSlider::SliderPageStepSub
                                                              : QAbstractSlider::SliderPageStepAdd);
    });

    // Undo, cut and paste are shown disabled. Only copy is live, and it is enabled at each popup
    // by whether the page has a selection.
    m_editMenu->addAction(QStringLiteral("元に戻す(&U)\tCtrl+Z"))->setEnabled(false);
    m_editMenu->addSeparator();
    m_editMenu->addAction(QStringLiteral("切り取り(&T)\tCtrl+X"))->setEnabled(false);
    m_copyAction = m_editMenu->addAction(QStringLiteral("コピー(&C)\tCtrl+C"));
    m_editMenu->addAction(QStringLiteral("貼り付け(&P)\tCtrl+V"))->setEnabled(false);
    QObject::connect(m_copyAction, &QAction::triggered, this, [this] { Copy(); });

    m_findBar->hide();
    m_findBar->SetSearchHandler([this](const QString& needle, FindFrom direction) {
        return FindInPage(needle, direction);
    });
    m_findBar->SetCloseHandler([this] { CloseFind(); });
    // From the input line, a page or the bar itself: anywhere in this pane.
    const auto shortcut = [this](const QKeySequence& keys, auto action) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(s, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { OpenFind(); });
    shortcut(QKeySequence(Qt::Key_F3), [this] { FindAgain(FindFrom::Next); });
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FindAgain(FindFrom::Previous); });
}

CReceiveView::~CReceiveView() = default;

// The session's handler receives each submitted line as UTF-8.
void CReceiveView::SetSubmitHandler(std::function<void(const std::string&)> submit) {
    m_input->SetSubmitHandler(
        [submit = std::move(submit)](const QString& line) { submit(ToUtf8(line)); });
}

void CReceiveView::SetCompleter(std::function<std::vector<std::string>()> candidates) {
    m_input->SetCompleter([candidates = std::move(candidates)] {
        QStringList nicks;
        for (const std::string& nick : candidates())
            nicks.append(FromUtf8(nick));
        return nicks;
    });
}

void CReceiveView::SetLinkOpener(std::function<void(const QUrl&)> opener) {
    m_openLink = std::move(opener);
    // The opener is kept for pages created later and given to every existing page now.
    for (auto& [key, transcript] : m_targets)
        transcript->SetLinkOpener(m_openLink);
}

QRect CReceiveView::TranscriptRect() const {
    // The transcript gets whatever the caption, gap and input line leave. The height is clamped at
    // 0, so a pane shorter than those fixed bands gets an empty rectangle rather than a negative
    // height.
    return QRect(0, CCaptionStrip::kHeight, width(),
                 std::max(0, height() - CCaptionStrip::kHeight - kGapAboveInput - kInputHeight));
}

int CReceiveView::HeightForRows(int rows) const {
    // The inverse of TranscriptRect, plus the frame: 10 rows at a line spacing of 15 need 150
    // pixels of text, plus the caption height, 12, 5 and 20.
    const int text = rows * QFontMetrics(m_font.ToFont()).lineSpacing();
    return CCaptionStrip::kHeight + kTranscriptChrome + text + kGapAboveInput + kInputHeight;
}

QRect CReceiveView::FindBarRect() const {
    const QRect page = TranscriptRect();
    const int h = std::min(kFindBarHeight, page.height());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a page at y 20 that is
    // 100 high ends at 119, so the bar starts at 92.
    return QRect(page.left(), page.bottom() + 1 - h, page.width(), h);
}

void CReceiveView::OpenFind() {
    m_findBar->setGeometry(FindBarRect());
    m_findBar->Open();
}

void CReceiveView::CloseFind() {
    m_findBar->hide();
    m_input->setFocus(Qt::OtherFocusReason);
}

void CReceiveView::FindAgain(FindFrom direction) {
    // F3 with the bar closed puts the bar back in place above the page and searches again, without
    // going through Open.
    if (!m_findBar->isVisible()) {
        m_findBar->setGeometry(FindBarRect());
        m_findBar->show();
        m_findBar->raise();
    }
    m_findBar->Search(direction);
}

bool CReceiveView::FindInPage(const QString& needle, FindFrom direction) {
    if (!m_current)
        return false;
    const auto [start, end] = m_current->SelectionOffsets();
    const bool selected = start != end;
    // Without a selection, onward searches begin at the top of the view and backward ones at
    // the newest line; with one, at the match the user is on.
    int from = m_current->OffsetOf({m_current->FirstShownLine(), 0});
    // With a selection, an onward search starts one past its start so the match the user is on is
    // skipped; a backward search starts at it.
    if (selected)
        from = direction == FindFrom::Next ? start + 1 : start;
    else if (direction == FindFrom::Previous)
        from = m_current->CharacterCount();
    const int at = FindInText(m_current->Text(), needle, from, direction);
    // When there is no match, the selection and scroll position stay as they were.
    if (at < 0)
        return false;
    m_current->SetSelectionOffsets(at, at + int(needle.size()));
    m_current->ShowLine(m_current->PlaceOfOffset(at).line);
    return true;
}

void CReceiveView::AfterPageChange() {
    // The bar stays open over the new page and searches it.
    if (m_findBar->isVisible()) {
        m_findBar->raise();
        m_findBar->Search(FindFrom::Here);
    }
}

void CReceiveView::ApplyLook() {
    // The band between the transcript and the input line shows the button face.
    QPalette pal = palette();
    // The pane's colours are then computed from this adjusted palette.
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    m_colours = PageColours(palette());
    for (auto& [key, transcript] : m_targets)
        transcript->SetColours(m_colours);
}

void CReceiveView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The desktop's palette changed (a dark scheme turned on or off); setting our own palette
    // brings one more change, which finds nothing new.
    if (event->type() == QEvent::PaletteChange && !m_applyingLook) {
        // The flag is set around ApplyLook so that the PaletteChange sent by its own setPalette
        // does not recurse into it.
        m_applyingLook = true;
        ApplyLook();
        m_applyingLook = false;
    }
}

void CReceiveView::resizeEvent(QResizeEvent*) {
    const int w = width();
    m_caption->setGeometry(0, 0, w, CCaptionStrip::kHeight);
    // The pin sits 18 pixels from the right edge and 2 below the top.
    m_pin->setGeometry(w - 18, 2, CFlatButton::kWidth, CFlatButton::kHeight);
    const QRect page = TranscriptRect();
    // Hidden pages are resized too, so any of them can later be shown at the right size.
    for (auto& [key, transcript] : m_targets)
        transcript->setGeometry(page);
    m_input->setGeometry(0, height() - kInputHeight, w, kInputHeight);
    m_findBar->setGeometry(FindBarRect());
}

CTranscriptCtrl* CReceiveView::Create(const std::string& name, bool show) {
    auto* transcript = new CTranscriptCtrl(m_colours, m_font.ToFont(), this);
    transcript->setGeometry(TranscriptRect());
    if (m_openLink)
        transcript->SetLinkOpener(m_openLink);
    // Tab in a page sends the focus back to the input line.
    transcript->SetTabHandler([this] { m_input->setFocus(Qt::TabFocusReason); });
    transcript->SetContextMenuHandler([this](const QPoint& at) { PopupEditMenu(at); });
    // Names that differ only in the case of ASCII letters share one page. A page already under the
    // key is deleted and replaced, and m_current is cleared if it was that page.
    const std::string key = UpperAscii(name);
    if (auto old = m_targets.find(key); old != m_targets.end() && old->second != transcript) {
        if (old->second == m_current)
            m_current = nullptr;
        delete old->second;
    }
    m_targets[key] = transcript;
    // A page created hidden leaves the current page, the caption and the find bar as they are.
    if (!show) {
        transcript->hide();
        return transcript;
    }
    if (m_current)
        m_current->hide();
    transcript->show();
    // Keeps the pin stacked above the newly shown transcript.
    m_pin->raise();
    m_current = transcript;
    SetCaption(name);
    AfterPageChange();
    return transcript;
}

void CReceiveView::OpenTarget(const std::string& name) { Create(name); }

void CReceiveView::OpenTargetWithHistory(const std::string& name, const std::string& history) {
    Create(name)->LoadHistory(FromUtf8(history));
}

void CReceiveView::OpenTargetBehind(const std::string& name, const std::string& history) {
    CTranscriptCtrl* transcript = Create(name, false);
    if (!history.empty())
        transcript->LoadHistory(FromUtf8(history));
}

CTranscriptCtrl* CReceiveView::Transcript(const std::string& name) const {
    // Uses the same case folding as Create; returns null for a name without a page.
    const auto it = m_targets.find(UpperAscii(name));
    return it == m_targets.end() ? nullptr : it->second;
}

void CReceiveView::ShowTarget(const std::string& name) {
    CTranscriptCtrl* transcript = Transcript(name);
    // An unknown name changes nothing.
    if (!transcript)
        return;
    // Every other page goes, not only the current one: after a page was closed there may be no
    // current page while another is still on screen.
    for (const auto& [key, other] : m_targets)
        if (other != transcript)
            other->hide();
    transcript->show();
    m_current = transcript;
    SetCaption(name);
    AfterPageChange();
}

void CReceiveView::CloseTarget(const std::string& name) {
    // An empty name closes every page.
    if (name.empty()) {
        for (auto& [key, transcript] : m_targets)
            delete transcript;
        m_targets.clear();
        m_current = nullptr;
    } else if (const auto it = m_targets.find(UpperAscii(name)); it != m_targets.end()) {
        // Closing another page leaves the one on screen current: lines, copy and paste still
        // go to what the user sees.
        if (it->second == m_current)
            m_current = nullptr;
        delete it->second;
        m_targets.erase(it);
    }
}

void CReceiveView::AddLine(const std::string& target, const std::string& text, bool emphasis,
                           const std::string& stamp) {
    // An empty target means the page on screen. A line is dropped if its target has no page, or if
    // the target is empty and there is no current page.
    CTranscriptCtrl* transcript = target.empty() ? m_current : Transcript(target);
    if (!transcript)
        return;
    // The scroll asked first, so that the line itself does not repaint a page about to scroll.
    if (!m_scrollLocked)
        transcript->ScrollToEndSoon();
    // The stamp is read as Latin-1 and the text as UTF-8.
    transcript->AddLine(QString::fromLatin1(stamp), FromUtf8(text), emphasis);
    // Asking again when the input line already has it costs more than the line itself. The
    // find bar keeps the focus while it is being typed in.
    QWidget* focused = window()->focusWidget();
    if (focused != m_input && !(m_findBar->isVisible() && m_findBar->isAncestorOf(focused)))
        m_input->setFocus(Qt::OtherFocusReason);
}

void CReceiveView::SetDisplayFont(const std::string& face, int style, int pointSize) {
    // When Update returns false, the transcripts are left untouched.
    if (!m_font.Update(FromUtf8(face), style, pointSize))
        return;
    const QFont font = m_font.ToFont();
    for (auto& [key, transcript] : m_targets)
        transcript->SetDisplayFont(font);
}

void CReceiveView::SetCaption(const std::string& text) {
    m_caption->SetText(FromUtf8(text));
    ShowPinState();
}

// Empties the input line without submitting it, so the text goes neither to the submit handler nor
// into the history.
std::string CReceiveView::TakeInputText() {
    const QString text = m_input->text();
    m_input->clear();
    return ToUtf8(text);
}

void CReceiveView::TogglePin() {
    // While locked, AddLine leaves the scroll position alone.
    m_scrollLocked = !m_scrollLocked;
    ShowPinState();
}

void CReceiveView::ShowPinState() {
    m_pin->setIcon(m_scrollLocked ? icons::PinPressed() : icons::PinReleased());
    m_pin->setToolTip(m_scrollLocked ? QStringLiteral("スクロールの固定を解除します")
                                     : QStringLiteral("スクロールを固定します"));
}

bool CReceiveView::CanCopy() const { return m_current && m_current->HasSelection(); }

void CReceiveView::Copy() {
    if (CanCopy())
        m_current->Copy();
}

// Paste always goes to the input line, whatever page is shown.
void CReceiveView::Paste() { m_input->paste(); }

void CReceiveView::PopupEditMenu(const QPoint& globalPos) {
    // Without a page on screen, no menu appears.
    if (!m_current)
        return;
    m_copyAction->setEnabled(CanCopy());
    m_editMenu->popup(globalPos);
}
