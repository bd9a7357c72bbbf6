// The small flat icon buttons of the panes (pin, close, refresh): no border at rest, raised
// under the pointer, sunken with the icon one pixel down and right while held, greyed when
// disabled. A double click's second press is a press like any (Qt's default), so two quick
// clicks act twice.
#pragma once

#include <QAbstractButton>

class CFlatButton : public QAbstractButton {
public:
    static constexpr int kWidth = 16;
    static constexpr int kHeight = 15;

    explicit CFlatButton(const QIcon& icon, QWidget* parent = nullptr);

    bool IsHot() const { return m_hot; }
    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hot = false;
};
