/*
 * Handles the keys of the message input line. Tab is taken in event(), before Qt's focus handling
 * sees it, and completes nicks through Complete and ShowCompletion. These keep the last completion
 * in m_completion, so another Tab replaces it with the next match. Return, Escape, Up and Down go
 * through keyPressEvent to Submit, Escape, Older and Newer, which share m_history and
 * m_historyIndex.
 */
#include "views/InputEdit.h"

#include "views/QtText.h"

#include <QKeyEvent>

CInputEdit::CInputEdit(QWidget* parent) : QLineEdit(parent) {
    // Japanese is typed here: the input method stays on.
    setAttribute(Qt::WA_InputMethodEnabled, true);
}

namespace {

// True when nick begins with word, comparing ASCII letters without regard to case; a nick shorter
// than the word never matches.
bool StartsWithFolded(const QString& nick, const QString& word) {
    if (nick.size() < word.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i)
        if (zephtal::FoldAscii(nick[i]) != zephtal::FoldAscii(word[i]))
            return false;
    return true;
}

} // namespace

bool CInputEdit::event(QEvent* event) {
    // Tab would move the focus on before keyPressEvent saw it; here it completes instead.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a plain Tab completes; Tab with other modifiers falls through to QLineEdit::event.
        if (key->key() == Qt::Key_Tab &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            Complete();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void CInputEdit::Complete() {
    // This is a repeat only when the line and cursor are exactly as the last completion left them;
    // any edit or cursor move starts afresh. The index wraps: with three matches, index 2 goes
    // back to 0.
    if (m_completion && m_completion->text == text() && m_completion->cursor == cursorPosition()) {
        m_completion->index = (m_completion->index + 1) % int(m_completion->matches.size());
        ShowCompletion(m_completion->matches[m_completion->index]);
        return;
    }
    m_completion.reset();
    if (!m_completer)
        return;
    const QString line = text();
    const int cursor = cursorPosition();
    // Walks back to the whitespace before the cursor: in "hi ali" with the cursor at 6, start
    // becomes 3 and the word is "ali".
    int start = cursor;
    while (start > 0 && !line[start - 1].isSpace())
        --start;
    const QString word = line.mid(start, cursor - start);
    if (word.isEmpty())
        return;
    QStringList matches;
    for (const QString& nick : m_completer())
        if (StartsWithFolded(nick, word))
            matches.append(nick);
    if (matches.isEmpty())
        return;
    m_completion = Completion{matches, 0, start, cursor, line, cursor};
    ShowCompletion(matches.front());
}

void CInputEdit::ShowCompletion(const QString& nick) {
    Completion& c = *m_completion;
    QString line = c.text;
    // At the start of the line the nick addresses its owner: "nick: ". A space already after
    // the word is used rather than doubled.
    const bool spaceFollows = c.end < line.size() && line[c.end] == QLatin1Char(' ');
    QString completed = nick;
    if (c.start == 0)
        completed += QLatin1Char(':');
    if (!spaceFollows)
        completed += QLatin1Char(' ');
    // Example: "ali" with the cursor at 3 becomes "alice: ", with end 7 and cursor 7; the next Tab
    // replaces [0, 7) again, colon and space included.
    line.replace(c.start, c.end - c.start, completed);
    c.end = c.start + int(completed.size());
    c.text = line;
    // When a space already follows the word, the cursor goes past it.
    c.cursor = c.end + (spaceFollows ? 1 : 0);
    setText(line);
    setCursorPosition(c.cursor);
}

void CInputEdit::keyPressEvent(QKeyEvent* event) {
    // Any other key ends a run of completions.
    m_completion.reset();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Submit();
        return;
    case Qt::Key_Escape:
        Escape();
        return;
    case Qt::Key_Up:
        Older();
        return;
    case Qt::Key_Down:
        Newer();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (m_page && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            m_page(event->key() == Qt::Key_PageUp ? -1 : 1);
            return;
        }
        QLineEdit::keyPressEvent(event);
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void CInputEdit::Submit() {
    QString line = text();
    if (line.isEmpty())
        return;
    // A single trailing newline is dropped before the line is handed on and stored.
    if (line.endsWith('\n'))
        line.chop(1);
    if (m_submit)
        m_submit(line);
    clear();
    // A recalled line sent unchanged moves to the newest place instead of standing twice.
    if (m_historyIndex >= 0 && m_historyIndex < m_history.size() &&
        m_history[m_historyIndex] == line)
        m_history.removeAt(m_historyIndex);
    // Dropping the oldest entry first keeps the history at kHistorySize entries at most.
    if (m_history.size() >= kHistorySize)
        m_history.removeFirst();
    m_history.append(line);
    m_historyIndex = -1;
}

void CInputEdit::Escape() {
    // The lone ESC is handed on, but it is neither shown nor kept in the history.
    if (m_submit)
        m_submit(QString(QChar(27)));
    clear();
    m_historyIndex = -1;
}

void CInputEdit::Older() {
    if (m_historyIndex == -1) {
        if (!m_history.isEmpty()) {
            m_historyIndex = int(m_history.size()) - 1;
            setText(m_history[m_historyIndex]);
        }
    } else {
        // Further presses step to older entries and stop at the oldest, which is then shown again.
        if (m_historyIndex > 0)
            --m_historyIndex;
        setText(m_history[m_historyIndex]);
    }
    // end(false) puts the cursor at the end without selecting anything.
    end(false);
}

void CInputEdit::Newer() {
    // Acts only while browsing; at the newest entry, Down keeps showing it.
    if (m_historyIndex != -1) {
        if (m_historyIndex < int(m_history.size()) - 1)
            ++m_historyIndex;
        setText(m_history[m_historyIndex]);
    }
    end(false);
}
