// The options page of the stored server profiles: a list of them with add, edit and delete.
// Load fills the list from the settings; Save writes the list back as profiles 1..N and clears
// profile N+1, so rows deleted here end the stored run.
//
// The edit dialogs and the delete question are opened without blocking; their results are
// applied when they are accepted.
#pragma once

#include "settings/OptionsPage.h"
#include "settings/ServerDialog.h"
#include "settings/SettingsSchema.h"

#include <QMessageBox>
#include <QPointer>

#include <vector>

class CSettingsStore;
class QPushButton;
class QTreeWidget;

class CServerPage2 : public COptionsPage {
public:
    // The list's columns, in order.
    enum Column {
        SetNameColumn,
        HostColumn,
        PortColumn,
        UserNameColumn,
        NickNameColumn,
        PasswordColumn,
        ColumnCount
    };

    explicit CServerPage2(QWidget* parent = nullptr);

    void Load(const CSettingsStore& store) override;
    bool Save(CSettingsStore& store) override;

    QTreeWidget* List() const { return m_list; }
    const std::vector<settings::ServerProfile>& Profiles() const { return m_profiles; }
    // The edit dialog or delete question now open, if any.
    CServerDialog* OpenDialog() const { return m_dialog; }
    QMessageBox* OpenQuestion() const { return m_question; }

    void Add();
    void Edit();
    void Delete();

private:
    void ShowRow(int row);
    void AppendRow(const settings::ServerProfile& profile);
    int SelectedRow() const;
    void UpdateButtons();

    QTreeWidget* m_list = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_delete = nullptr;
    // The rows' values, in list order; the list shows them (the password masked).
    std::vector<settings::ServerProfile> m_profiles;
    QPointer<CServerDialog> m_dialog;
    QPointer<QMessageBox> m_question;
};
