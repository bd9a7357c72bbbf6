// The options page of the main window's behaviour: docking to the screen edges, staying on top
// of other windows, and reconnecting on its own after a lost connection.
#pragma once

#include "settings/OptionsPage.h"

class QCheckBox;

class CWindowPage : public COptionsPage {
public:
    explicit CWindowPage(QWidget* parent = nullptr);

    void Load(const CSettingsStore& store) override;
    bool Save(CSettingsStore& store) override;

private:
    QCheckBox* m_docking = nullptr;
    QCheckBox* m_topMost = nullptr;
    QCheckBox* m_autoReconnect = nullptr;
    QCheckBox* m_desktopNotify = nullptr;
};
