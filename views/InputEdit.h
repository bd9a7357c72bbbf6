// The one-line field where the user types messages and slash commands. Return hands the line on
// (it knows nothing of what the line means), Up and Down recall the last 50 lines sent, and
// Escape hands on a lone ESC character, which cancels a question the session is waiting on.
// Tab completes the word before the cursor from the nicks a completer offers, and cycles
// through the matches on further presses. PgUp and PgDn are handed on: they page the
// conversation above, which the line has no use for.
#pragma once

#include <QLineEdit>
#include <QStringList>

#include <functional>
#include <optional>

class CInputEdit : public QLineEdit {
public:
    static constexpr int kHistorySize = 50;

    explicit CInputEdit(QWidget* parent = nullptr);

    // Where finished lines go (the chat view hands them to the session).
    void SetSubmitHandler(std::function<void(const QString&)> submit) {
        m_submit = std::move(submit);
    }

    // Where Tab gets its candidates, in the order they are offered (the chat view asks the
    // session for the current conversation's members).
    void SetCompleter(std::function<QStringList()> completer) {
        m_completer = std::move(completer);
    }

    // Where PgUp (-1) and PgDn (+1) go.
    void SetPageHandler(std::function<void(int direction)> page) { m_page = std::move(page); }

    const QStringList& History() const { return m_history; }
    int HistoryIndex() const { return m_historyIndex; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Submit();
    void Escape();
    void Older();
    void Newer();
    void Complete();
    void ShowCompletion(const QString& nick);

    // The completion Tab last put in, so that Tab again offers the next match in its place.
    struct Completion {
        QStringList matches;
        int index = 0;
        int start = 0; // where the completed word begins
        int end = 0;   // and where it ends
        QString text;  // the whole line as the completion left it
        int cursor = 0;
    };

    std::function<void(const QString&)> m_submit;
    std::function<QStringList()> m_completer;
    std::function<void(int)> m_page;
    std::optional<Completion> m_completion;
    QStringList m_history;   // oldest first
    int m_historyIndex = -1; // the entry shown while browsing, else -1
};
