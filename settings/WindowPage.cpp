/*
 * Shows four check boxes, one for each integer setting, and maps each one between its checked
 * state and the store's number. Load treats any non-zero value as checked, and Save always writes
 * exactly 1 or 0 and reports success. The automatic reconnection and desktop notification boxes
 * carry tool tips that explain what they do. A vertical layout stacks the boxes, with a stretch
 * below them.
 */
#include "settings/WindowPage.h"

#include "settings/SettingsSchema.h"

#include <QCheckBox>
#include <QVBoxLayout>

CWindowPage::CWindowPage(QWidget* parent) : COptionsPage(parent) {
    m_docking = new QCheckBox(QStringLiteral("デスクトップの端にドッキングさせる"), this);
    m_docking->setObjectName(QStringLiteral("Docking"));
    m_topMost = new QCheckBox(QStringLiteral("常に最前に表示する"), this);
    m_topMost->setObjectName(QStringLiteral("TopMost"));
    m_autoReconnect = new QCheckBox(QStringLiteral("自動再接続"), this);
    m_autoReconnect->setObjectName(QStringLiteral("AutoReconnect"));
    m_autoReconnect->setToolTip(
        QStringLiteral("接続が切れたとき、同じサーバに接続し直してチャンネルに入り直します。"));
    m_desktopNotify = new QCheckBox(QStringLiteral("デスクトップ通知"), this);
    m_desktopNotify->setObjectName(QStringLiteral("DesktopNotify"));
    m_desktopNotify->setToolTip(QStringLiteral("ウィンドウが背後にあるとき、キーワードを含む発言と"
                                               "個人宛の発言をデスクトップに通知します。"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_docking);
    layout->addWidget(m_topMost);
    layout->addWidget(m_autoReconnect);
    layout->addWidget(m_desktopNotify);
    // The stretch takes up any spare height, so the boxes stay packed at the top when the page is
    // taller than they are.
    layout->addStretch();
}

// A stored value of 2 shows as checked, and the next Save writes it back as 1, so values other
// than 0 and 1 do not survive a round trip through this page.
void CWindowPage::Load(const CSettingsStore& store) {
    m_docking->setChecked(settings::Get(store, settings::Docking) != 0);
    m_topMost->setChecked(settings::Get(store, settings::TopMost) != 0);
    m_autoReconnect->setChecked(settings::Get(store, settings::AutoReconnect) != 0);
    m_desktopNotify->setChecked(settings::Get(store, settings::DesktopNotify) != 0);
}

bool CWindowPage::Save(CSettingsStore& store) {
    settings::Set(store, settings::Docking, m_docking->isChecked() ? 1 : 0);
    settings::Set(store, settings::TopMost, m_topMost->isChecked() ? 1 : 0);
    settings::Set(store, settings::AutoReconnect, m_autoReconnect->isChecked() ? 1 : 0);
    settings::Set(store, settings::DesktopNotify, m_desktopNotify->isChecked() ? 1 : 0);
    return true;
}
