// The main pane: one transcript per conversation, the one shown under a caption strip with the
// pin that stops automatic scrolling, and the input line along the bottom. The session names
// the conversation of every line; names are matched upper-cased, so letter case does not count.
// Ctrl+F opens a find bar over the bottom of the page area that searches the page shown.
// Texts cross in UTF-8, as the session holds them.
#pragma once

#include "views/DisplayFont.h"
#include "views/FindBar.h"
#include "views/TranscriptCtrl.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class CCaptionStrip;
class CFlatButton;
class CInputEdit;
class QMenu;

class CReceiveView : public QWidget {
public:
    CReceiveView(const zephtal::DisplayFont& font, QWidget* parent = nullptr);
    ~CReceiveView() override;

    void OpenTarget(const std::string& name);
    void OpenTargetWithHistory(const std::string& name, const std::string& history);
    // A page made without showing it: the page on screen and the caption stay.
    void OpenTargetBehind(const std::string& name, const std::string& history);
    void ShowTarget(const std::string& name);
    // An empty name closes every transcript; either way none is shown afterwards.
    void CloseTarget(const std::string& name);
    // An empty target means the transcript shown; a line for a name without one is dropped.
    // The stamp ("HH:MM ") goes before the text.
    void AddLine(const std::string& target, const std::string& text, bool emphasis,
                 const std::string& stamp);
    void SetDisplayFont(const std::string& face, int style, int pointSize);
    void SetCaption(const std::string& text);
    std::string TakeInputText();

    void Copy();
    bool CanCopy() const;
    void Paste();

    // Where typed lines go, in UTF-8.
    void SetSubmitHandler(std::function<void(const std::string&)> submit);
    void SetLinkOpener(std::function<void(const QUrl&)> opener);
    // Where the input line's Tab gets its nicks, in UTF-8.
    void SetCompleter(std::function<std::vector<std::string>()> candidates);

    bool IsScrollLocked() const { return m_scrollLocked; }
    CFlatButton* PinButton() const { return m_pin; }
    CInputEdit* Input() const { return m_input; }
    CCaptionStrip* Caption() const { return m_caption; }
    CFindBar* FindBar() const { return m_findBar; }
    // Ctrl+F: the find bar opens (or, open, takes the focus) with its text selected.
    void OpenFind();
    // Escape in the bar: it closes and the input line has the focus again.
    void CloseFind();
    CTranscriptCtrl* Current() const { return m_current; }
    CTranscriptCtrl* Transcript(const std::string& name) const;
    QMenu* EditMenu() const { return m_editMenu; }
    const zephtal::LineColours& Colours() const { return m_colours; }
    const zephtal::DisplayFont& Font() const { return m_font; }
    // The height that shows this many rows of text on a page, caption and input line included.
    int HeightForRows(int rows) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The page colours for the palette as it is now, on every page.
    void ApplyLook();
    CTranscriptCtrl* Create(const std::string& name, bool show = true);
    void TogglePin();
    void ShowPinState();
    void PopupEditMenu(const QPoint& globalPos);
    QRect TranscriptRect() const;
    QRect FindBarRect() const;
    // Selects the match of `needle` in the page shown and scrolls to it; false when none.
    bool FindInPage(const QString& needle, zephtal::FindFrom direction);
    // F3 and Shift+F3: the bar shows (the focus stays) and searches on.
    void FindAgain(zephtal::FindFrom direction);
    void AfterPageChange();

    zephtal::DisplayFont m_font;
    zephtal::LineColours m_colours;
    std::function<void(const QUrl&)> m_openLink;
    std::map<std::string, CTranscriptCtrl*> m_targets; // by upper-cased name
    CTranscriptCtrl* m_current = nullptr;
    bool m_scrollLocked = false;
    bool m_applyingLook = false;
    CCaptionStrip* m_caption;
    CFlatButton* m_pin;
    CInputEdit* m_input;
    CFindBar* m_findBar;
    QMenu* m_editMenu;
    QAction* m_copyAction = nullptr;
};
