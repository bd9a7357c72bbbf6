/*
 * A console strip made of a caption, a pin button placed over the caption's right end, and a
 * transcript filling the rest. The pin toggles m_scrollLocked, and AddLine scrolls to the end only
 * while the pin is released. Palette changes recolour the transcript. Font changes reach the
 * transcript only when DisplayFont::Update reports a real change.
 */
#include "views/ConsoleView.h"

#include "views/CaptionStrip.h"
#include "views/FlatButton.h"
#include "views/Icons.h"
#include "views/Look.h"
#include "views/QtText.h"

#include <QEvent>

using namespace zephtal;

CConsoleView::CConsoleView(const DisplayFont& font, QWidget* parent)
    : QWidget(parent), m_font(font), m_caption(new CCaptionStrip(this)),
      m_pin(new CFlatButton(icons::PinReleased(), this)),
      m_transcript(new CTranscriptCtrl(ConsoleColours(palette()), font.ToFont(), this)) {
    m_caption->SetText(QStringLiteral("コンソール"));
    // Keeps the caption text clear of the pin button, which sits in the caption's rightmost part.
    m_caption->SetRightMargin(CFlatButton::kWidth + 2);
    QObject::connect(m_pin, &QAbstractButton::clicked, this, [this] {
        m_scrollLocked = !m_scrollLocked;
        ShowPinState();
    });
    // Sets the released icon and tooltip before the first click.
    ShowPinState();
    m_transcript->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Focus given to the view passes on to the transcript.
    setFocusProxy(m_transcript);
}

void CConsoleView::ShowPinState() {
    m_pin->setIcon(m_scrollLocked ? icons::PinPressed() : icons::PinReleased());
    m_pin->setToolTip(m_scrollLocked ? QStringLiteral("スクロールの固定を解除します")
                                     : QStringLiteral("スクロールを固定します"));
}

// For example, 5 rows at a line spacing of 16 need CCaptionStrip::kHeight + 12 + 80 pixels.
int CConsoleView::HeightForRows(int rows) const {
    constexpr int kTranscriptChrome = 12; // the frame and the margins around the text
    return CCaptionStrip::kHeight + kTranscriptChrome +
           rows * QFontMetrics(m_font.ToFont()).lineSpacing();
}

void CConsoleView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The console's colours are derived from the palette, so a palette change must recompute them.
    if (event->type() == QEvent::PaletteChange)
        m_transcript->SetColours(ConsoleColours(palette()));
}

void CConsoleView::resizeEvent(QResizeEvent*) {
    const int w = width();
    m_caption->setGeometry(0, 0, w, CCaptionStrip::kHeight);
    // Placed 18 pixels from the right edge and 2 down, inside the caption strip.
    m_pin->setGeometry(w - 18, 2, CFlatButton::kWidth, CFlatButton::kHeight);
    // The max keeps the transcript's height at zero, not negative, when the view is shorter than
    // its caption.
    m_transcript->setGeometry(0, CCaptionStrip::kHeight, w,
                              std::max(0, height() - CCaptionStrip::kHeight));
}

void CConsoleView::AddLine(const std::string& text, bool emphasis, const std::string& stamp) {
    // The scroll asked first, so that the line itself does not repaint a page about to scroll.
    if (!m_scrollLocked)
        m_transcript->ScrollToEndSoon();
    m_transcript->AddLine(QString::fromLatin1(stamp), FromUtf8(text), emphasis);
}

void CConsoleView::SetDisplayFont(const std::string& face, int style, int pointSize) {
    // Update returns false for an empty face, an unchanged look or a size of zero or less. Only a
    // true result rebuilds the transcript's font.
    if (m_font.Update(FromUtf8(face), style, pointSize))
        m_transcript->SetDisplayFont(m_font.ToFont());
}

void CConsoleView::SetLinkOpener(std::function<void(const QUrl&)> opener) {
    m_transcript->SetLinkOpener(std::move(opener));
}
