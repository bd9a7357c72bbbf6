// Error message boxes and the beep for the core, shown without blocking: the event loop goes on
// while a box is up. One box at a time: alerts that come while it is up join it.
#pragma once

#include "platform/UserAlerts.h"

#include <QPointer>

class QMessageBox;
class QWidget;

class CQtAlerts final : public IAlertDisplay, public IBeeper {
public:
    // Texts that join the box on screen; any more are summed up in one closing line.
    static constexpr int kMaxJoined = 5;

    explicit CQtAlerts(QWidget* parentWindow) : m_parent(parentWindow) {}

    void ShowAlert(const std::string& text) override;
    void Beep() override;

    // The box on screen, if any.
    QMessageBox* OpenBox() const;

private:
    QWidget* m_parent;
    QPointer<QMessageBox> m_box;
    int m_joined = 0;
};
