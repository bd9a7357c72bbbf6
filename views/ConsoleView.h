// The strip above the page: the program's own messages, server replies that belong to no
// conversation and copies of some channel lines, light on dark. It has one transcript and never
// takes the keyboard focus when a line arrives. Texts arrive in UTF-8.
#pragma once

#include "views/DisplayFont.h"
#include "views/TranscriptCtrl.h"

#include <QWidget>

#include <string>

class CCaptionStrip;
class CFlatButton;

class CConsoleView : public QWidget {
public:
    CConsoleView(const zephtal::DisplayFont& font, QWidget* parent = nullptr);

    // The stamp ("HH:MM ") goes before the text.
    void AddLine(const std::string& text, bool emphasis, const std::string& stamp);
    void SetDisplayFont(const std::string& face, int style, int pointSize);
    void SetLinkOpener(std::function<void(const QUrl&)> opener);

    bool IsScrollLocked() const { return m_scrollLocked; }
    CFlatButton* PinButton() const { return m_pin; }
    CCaptionStrip* Caption() const { return m_caption; }
    CTranscriptCtrl* Transcript() const { return m_transcript; }
    const zephtal::DisplayFont& Font() const { return m_font; }
    // The height that shows this many rows of text under the caption.
    int HeightForRows(int rows) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ShowPinState();

    zephtal::DisplayFont m_font;
    bool m_scrollLocked = false;
    CCaptionStrip* m_caption;
    CFlatButton* m_pin;
    CTranscriptCtrl* m_transcript;
};
