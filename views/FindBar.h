// The small bar over a page that finds text in it: a field searched as the user types, "次へ" and
// "前へ" (Enter and Shift+Enter, F3 and Shift+F3 do the same), and a short note when nothing
// matches. It knows nothing of pages: the receive view does the searching.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zephtal {

enum class FindFrom {
    Here,     // the text changed: the match at or after where the search stands
    Next,     // the match after the current one, from the top after the last
    Previous, // the match before the current one, from the bottom before the first
};

// Where `needle` next occurs in `text` from `from` in the given direction, wrapping round; -1
// when it does not occur. ASCII letters match without regard to case, anything else as it is;
// a match is of whole characters as shown (never an emoji without its modifier or a letter
// without its accent). Here and Next search from `from` on, Previous from before `from` back.
int FindInText(const QString& text, const QString& needle, int from, FindFrom direction);

} // namespace zephtal

class CFindBar : public QWidget {
public:
    explicit CFindBar(QWidget* parent = nullptr);

    // Searches for the field's text; true when it was found. An empty text counts as found.
    void SetSearchHandler(std::function<bool(const QString&, zephtal::FindFrom)> search) {
        m_search = std::move(search);
    }
    // Escape in the bar.
    void SetCloseHandler(std::function<void()> close) { m_close = std::move(close); }

    // Shows the bar with its field focused and its text selected, ready to be typed over.
    void Open();
    // Searches again for what the field holds (and updates the note).
    void Search(zephtal::FindFrom direction);

    bool IsNotFound() const { return m_notFound; }
    QLineEdit* Field() const { return m_field; }
    QPushButton* NextButton() const { return m_next; }
    QPushButton* PreviousButton() const { return m_previous; }
    QLabel* Note() const { return m_note; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowNotFound(bool notFound);

    QLineEdit* m_field;
    QPushButton* m_next;
    QPushButton* m_previous;
    QLabel* m_note;
    bool m_notFound = false;
    std::function<bool(const QString&, zephtal::FindFrom)> m_search;
    std::function<void()> m_close;
};
