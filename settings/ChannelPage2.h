// The options page of the stored channel names: a one-column list with add, edit and delete.
// Save writes "Channel1".."ChannelN" in list order and empties channel N+1.
//
// The edit dialogs and the delete question are opened without blocking; their results are
// applied when they are accepted.
#pragma once

#include "settings/ChannelDialog.h"
#include "settings/OptionsPage.h"

#include <QMessageBox>
#include <QPointer>

#include <string>
#include <vector>

class CSettingsStore;
class QTreeWidget;

class CChannelPage2 : public COptionsPage {
public:
    explicit CChannelPage2(QWidget* parent = nullptr);

    void Load(const CSettingsStore& store) override;
    bool Save(CSettingsStore& store) override;

    QTreeWidget* List() const { return m_list; }
    // The names in list order, Shift_JIS.
    const std::vector<std::string>& Channels() const { return m_channels; }
    // The edit dialog or delete question now open, if any.
    CChannelDialog* OpenDialog() const { return m_dialog; }
    QMessageBox* OpenQuestion() const { return m_question; }

    void Add();
    void Edit();
    void Delete();

private:
    void AppendRow(const std::string& channel);
    int SelectedRow() const;

    QTreeWidget* m_list = nullptr;
    std::vector<std::string> m_channels;
    QPointer<CChannelDialog> m_dialog;
    QPointer<QMessageBox> m_question;
};
