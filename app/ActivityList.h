// The status bar's list of conversations with waiting lines, as irssi's "[Act: ...]": each a
// short button (its place in the channel box and its name) in the colour the channel box gives
// its mark, those that call for the user first. A click takes the user there.
#pragma once

#include "session/DisplayOperations.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QToolButton;

class CActivityList : public QWidget {
public:
    // A long list would push the rest of the status bar away; the others are counted.
    static constexpr int kMaxShown = 8;
    // Characters of a name shown before it is elided.
    static constexpr int kMaxNameChars = 12;

    struct Entry {
        int place; // 1-based, in the channel box
        QString name;
        UnreadMark mark;
        QColor colour; // the mark's, as the channel box draws it
    };

    explicit CActivityList(QWidget* parent = nullptr);

    // Where a click goes: the conversation's name.
    void SetClickHandler(std::function<void(const QString&)> click) { m_click = std::move(click); }
    // The marked conversations in channel-box order; the list shows them sorted.
    void Show(std::vector<Entry> entries);

    // What the list shows, for tests: the buttons in order, and the "+k" of the rest.
    QList<QToolButton*> Buttons() const { return m_buttons; }
    QLabel* MoreLabel() const { return m_more; }

private:
    std::function<void(const QString&)> m_click;
    QHBoxLayout* m_layout;
    QLabel* m_title;
    QLabel* m_more;
    QList<QToolButton*> m_buttons;
};
