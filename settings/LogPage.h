// The options page of the logs: their folder and the encoding new log files are started in. An
// empty folder is refused with a message, leaving the stored folder as it was; whether the folder
// exists is not checked (the log writer makes it).
//
// The "..." button opens a folder browser without blocking; a folder chosen there goes into
// the field.
#pragma once

#include "settings/OptionsPage.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

class QComboBox;
class QLineEdit;

class CLogPage : public COptionsPage {
public:
    // The field's limit, as the stored folder has always been.
    static constexpr int kMaxPathLength = 255;

    // documentsFolder stands in when no folder is stored yet.
    explicit CLogPage(QString documentsFolder, QWidget* parent = nullptr);

    void Load(const CSettingsStore& store) override;
    bool Save(CSettingsStore& store) override;

    void Browse();

    // The folder browser or the refusal message now open, if any.
    QFileDialog* OpenBrowser() const { return m_browser; }
    QMessageBox* LastMessage() const { return m_message; }

private:
    QString m_documentsFolder;
    QLineEdit* m_folder = nullptr;
    QComboBox* m_encoding = nullptr;
    QPointer<QFileDialog> m_browser;
    QPointer<QMessageBox> m_message;
};
