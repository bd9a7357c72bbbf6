// Error message boxes and the beep for the core, shown without blocking: the event loop goes on
// while a box is up.
#pragma once

#include "platform/UserAlerts.h"

class QWidget;

class CQtAlerts final : public IAlertDisplay, public IBeeper {
public:
    explicit CQtAlerts(QWidget* parentWindow) : m_parent(parentWindow) {}

    void ShowAlert(const std::string& text) override;
    void Beep() override;

private:
    QWidget* m_parent;
};
