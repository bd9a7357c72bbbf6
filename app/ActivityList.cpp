/*
 * Shows the marked conversations as a row of flat buttons after a title label, followed by a label
 * that counts those that do not fit. Each Show call reorders its own copy of the entries, grows or
 * shrinks the pool of buttons to match, then relabels each button in place. Buttons are therefore
 * reused across calls, and a click reads the conversation from the button at the moment it is
 * clicked. The whole widget stays hidden while the list is empty.
 */
#include "app/ActivityList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

CActivityList::CActivityList(QWidget* parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)),
      m_title(new QLabel(QStringLiteral("未読:"), this)), m_more(new QLabel(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    m_layout->addWidget(m_title);
    m_layout->addWidget(m_more);
    setVisible(false);
}

void CActivityList::Show(std::vector<Entry> entries) {
    // Attention entries come first; the sort is stable, so each group keeps the channel-box order
    // it came in.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return (a.mark == UnreadMark::Attention) > (b.mark == UnreadMark::Attention);
    });
    const int shown = std::min<int>(int(entries.size()), kMaxShown);
    while (m_buttons.size() > shown) {
        // The click that emptied the list may still be inside this very button.
        QToolButton* gone = m_buttons.takeLast();
        gone->hide();
        gone->deleteLater();
    }
    while (m_buttons.size() < shown) {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        QObject::connect(button, &QToolButton::clicked, this, [this, button] {
            if (m_click)
                m_click(button->property("conversation").toString());
        });
        // Index 0 is the title, so buttons start at 1 and each new one lands just before the
        // more-label.
        m_layout->insertWidget(int(m_buttons.size()) + 1, button);
        m_buttons.append(button);
    }
    for (int i = 0; i < shown; ++i) {
        const Entry& e = entries[std::size_t(i)];
        QToolButton* button = m_buttons[i];
        // A name longer than the limit keeps one character fewer and gains an ellipsis, so a
        // 15-character name shows as 11 characters plus the ellipsis, 12 in all; a 12-character
        // name is shown whole.
        const QString name = e.name.size() > kMaxNameChars
                                 ? e.name.left(kMaxNameChars - 1) + QStringLiteral("…")
                                 : e.name;
        button->setText(QStringLiteral("%1:%2").arg(e.place).arg(name));
        button->setToolTip(e.name);
        button->setProperty("conversation", e.name);
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, e.colour);
        button->setPalette(palette);
        QFont font = button->font();
        font.setBold(e.mark == UnreadMark::Attention);
        button->setFont(font);
    }
    const int rest = int(entries.size()) - shown;
    m_more->setText(rest > 0 ? QStringLiteral("+%1").arg(rest) : QString());
    m_more->setVisible(rest > 0);
    setVisible(!entries.empty());
}
