// The options page of the keyword file: the keywords in a list that keeps itself in order, with
// add and delete, and the switch that makes the user's own nickname a keyword. Load reads the
// file and Save writes it whole; the switch is a setting.
//
// The order is that of the Shift_JIS bytes with single-byte letters taken as capitals, ties going
// by the bytes themselves: Latin keywords sort regardless of case, Japanese ones by their code.
//
// The add dialog and the delete question are opened without blocking; their results are
// applied when they are accepted.
#pragma once

#include "settings/KeywordDialog.h"
#include "settings/OptionsPage.h"

#include <QMessageBox>
#include <QPointer>

#include <string>
#include <vector>

class CSettingsStore;
class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

class CKeywordPage : public COptionsPage {
public:
    // The list's columns, in order. Only the keyword is filled; the others are kept for the
    // layout the users know.
    enum Column { KeywordColumn, ColorColumn, MemoColumn, ColumnCount };

    explicit CKeywordPage(std::string keywordFile, QWidget* parent = nullptr);

    void Load(const CSettingsStore& store) override;
    bool Save(CSettingsStore& store) override;

    QTreeWidget* List() const { return m_list; }
    QCheckBox* OwnNickSwitch() const { return m_ownNick; }
    // Names the file the list is kept in.
    QLabel* FileNote() const { return m_fileNote; }
    // The keywords from top to bottom, Shift_JIS.
    std::vector<std::string> Keywords() const;
    // The add dialog or delete question now open, if any.
    CKeywordDialog* OpenDialog() const { return m_dialog; }
    QMessageBox* OpenQuestion() const { return m_question; }

    void Add();
    void Delete();

private:
    void Insert(const std::string& keyword);
    int SelectedRow() const;
    void UpdateButtons();

    std::string m_file;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_delete = nullptr;
    QCheckBox* m_ownNick = nullptr;
    QLabel* m_fileNote = nullptr;
    QPointer<CKeywordDialog> m_dialog;
    QPointer<QMessageBox> m_question;
};
