#include "views/FindBar.h"

#include "views/Look.h"
#include "views/QtText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace zephtal {

namespace {

QString FoldedAscii(QString text) {
    for (QChar& c : text)
        c = FoldAscii(c);
    return text;
}

// Whether text from `start` to `end` begins or ends inside a character as shown: half a
// surrogate pair, a letter without its accent, an emoji without its modifier. No character runs
// across a line break, so the lines of the match are all that needs looking at.
bool SplitsACharacter(const QString& text, qsizetype start, qsizetype end) {
    const qsizetype from = start > 0 ? text.lastIndexOf(u'\n', start - 1) + 1 : 0;
    qsizetype to = text.indexOf(u'\n', end);
    if (to < 0)
        to = text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme,
                               QStringView(text).mid(from, to - from));
    finder.setPosition(start - from);
    if (!finder.isAtBoundary())
        return true;
    finder.setPosition(end - from);
    return !finder.isAtBoundary();
}

} // namespace

int FindInText(const QString& text, const QString& needle, int from, FindFrom direction) {
    if (needle.isEmpty() || needle.size() > text.size())
        return -1;
    const QString haystack = FoldedAscii(text);
    const QString folded = FoldedAscii(needle);
    const auto whole = [&](qsizetype at) {
        return !SplitsACharacter(haystack, at, at + folded.size());
    };
    // The first match at or after `at`, and the last at or before it, of whole characters.
    const auto onward = [&](qsizetype at) {
        at = haystack.indexOf(folded, at);
        while (at >= 0 && !whole(at))
            at = haystack.indexOf(folded, at + 1);
        return at;
    };
    const auto back = [&](qsizetype at) {
        at = at >= 0 ? haystack.lastIndexOf(folded, at) : -1;
        while (at >= 0 && !whole(at))
            at = at > 0 ? haystack.lastIndexOf(folded, at - 1) : -1;
        return at;
    };
    const qsizetype lastStart = haystack.size() - folded.size();
    if (direction == FindFrom::Previous) {
        const qsizetype before = from > 0 ? back(std::min<qsizetype>(from - 1, lastStart)) : -1;
        return int(before >= 0 ? before : back(lastStart));
    }
    const qsizetype after = onward(std::max(0, from));
    return int(after >= 0 ? after : onward(0));
}

} // namespace zephtal

using zephtal::FindFrom;

CFindBar::CFindBar(QWidget* parent)
    : QWidget(parent), m_field(new QLineEdit(this)),
      m_next(new QPushButton(QStringLiteral("次へ"), this)),
      m_previous(new QPushButton(QStringLiteral("前へ"), this)), m_note(new QLabel(this)) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    m_field->setAttribute(Qt::WA_InputMethodEnabled, true);
    m_field->installEventFilter(this);
    // The buttons leave the focus in the field, where the user goes on typing.
    m_next->setFocusPolicy(Qt::NoFocus);
    m_previous->setFocusPolicy(Qt::NoFocus);
    m_note->setText(QStringLiteral("見つかりません"));
    m_note->hide();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(4);
    layout->addWidget(new QLabel(QStringLiteral("検索:"), this));
    layout->addWidget(m_field, 1);
    layout->addWidget(m_next);
    layout->addWidget(m_previous);
    layout->addWidget(m_note);

    QObject::connect(m_field, &QLineEdit::textEdited, this, [this] { Search(FindFrom::Here); });
    QObject::connect(m_next, &QPushButton::clicked, this, [this] { Search(FindFrom::Next); });
    QObject::connect(m_previous, &QPushButton::clicked, this,
                     [this] { Search(FindFrom::Previous); });
}

void CFindBar::Open() {
    show();
    raise();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void CFindBar::Search(FindFrom direction) {
    const QString needle = m_field->text();
    ShowNotFound(!needle.isEmpty() && m_search && !m_search(needle, direction));
}

void CFindBar::ShowNotFound(bool notFound) {
    m_notFound = notFound;
    m_note->setVisible(notFound);
    // The field turns pink as well (a deep red in the dark look), where the eye already is.
    const QColor alarm =
        zephtal::IsDarkPalette(palette()) ? QColor(0x6b, 0x22, 0x22) : QColor(255, 200, 200);
    QPalette pal = m_field->palette();
    pal.setColor(QPalette::Base, notFound ? alarm : palette().color(QPalette::Base));
    m_field->setPalette(pal);
}

bool CFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool shift = (key->modifiers() & Qt::ShiftModifier) != 0;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Search(shift ? FindFrom::Previous : FindFrom::Next);
        return true;
    case Qt::Key_Escape:
        if (m_close)
            m_close();
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}
