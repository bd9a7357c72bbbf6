// The one-line field where the user types messages and slash commands. Return hands the line on
// (it knows nothing of what the line means), Up and Down recall the last 50 lines sent, and
// Escape hands on a lone ESC character, which cancels a question the session is waiting on.
#pragma once

#include <QLineEdit>
#include <QStringList>

#include <functional>

class CInputEdit : public QLineEdit {
public:
    static constexpr int kHistorySize = 50;

    explicit CInputEdit(QWidget* parent = nullptr);

    // Where finished lines go (the chat view hands them to the session).
    void SetSubmitHandler(std::function<void(const QString&)> submit) {
        m_submit = std::move(submit);
    }

    const QStringList& History() const { return m_history; }
    int HistoryIndex() const { return m_historyIndex; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Submit();
    void Escape();
    void Older();
    void Newer();

    std::function<void(const QString&)> m_submit;
    QStringList m_history;   // oldest first
    int m_historyIndex = -1; // the entry shown while browsing, else -1
};
