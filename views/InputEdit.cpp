#include "views/InputEdit.h"

#include <QKeyEvent>

CInputEdit::CInputEdit(QWidget* parent) : QLineEdit(parent) {
    // Japanese is typed here: the input method stays on.
    setAttribute(Qt::WA_InputMethodEnabled, true);
}

void CInputEdit::keyPressEvent(QKeyEvent* event) {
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
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void CInputEdit::Submit() {
    QString line = text();
    if (line.isEmpty())
        return;
    if (line.endsWith('\n'))
        line.chop(1);
    if (m_submit)
        m_submit(line);
    clear();
    // A recalled line sent unchanged moves to the newest place instead of standing twice.
    if (m_historyIndex >= 0 && m_historyIndex < m_history.size() &&
        m_history[m_historyIndex] == line)
        m_history.removeAt(m_historyIndex);
    if (m_history.size() >= kHistorySize)
        m_history.removeFirst();
    m_history.append(line);
    m_historyIndex = -1;
}

void CInputEdit::Escape() {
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
        if (m_historyIndex > 0)
            --m_historyIndex;
        setText(m_history[m_historyIndex]);
    }
    end(false);
}

void CInputEdit::Newer() {
    if (m_historyIndex != -1) {
        if (m_historyIndex < int(m_history.size()) - 1)
            ++m_historyIndex;
        setText(m_history[m_historyIndex]);
    }
    end(false);
}
