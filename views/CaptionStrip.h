// The strip across the top of each pane naming what it shows: one line of text from 10 pixels
// in, cut with an ellipsis when too long, on the button-face colour, and an optional small icon
// at the right.
#pragma once

#include <QIcon>
#include <QWidget>

class CCaptionStrip : public QWidget {
public:
    static constexpr int kHeight = 19;

    explicit CCaptionStrip(QWidget* parent = nullptr);

    void SetText(const QString& text);
    const QString& Text() const { return m_text; }
    void SetIcon(const QIcon& icon);
    void SetBorder(bool border);

    // Room kept clear at the right for buttons laid over the strip.
    void SetRightMargin(int pixels);

    // The text as painted at the strip's present width, with the ellipsis when it is cut.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect IconRect() const;
    QRect TextRect() const;

    QString m_text;
    QIcon m_icon;
    bool m_border = false;
    int m_rightMargin = 0;
};
