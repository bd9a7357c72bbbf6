// The options page of the main window's behaviour: docking to the screen edges and staying on
// top of other windows.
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
};
