// The dialog for one stored channel name, used by the channel page to add and to edit a row.
// Opened with open(); an empty name is refused in a message box that does not block.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <string>

class QLineEdit;

class CChannelDialog : public QDialog {
public:
    // name: Shift_JIS.
    CChannelDialog(const QString& tabText, const std::string& name, QWidget* parent = nullptr);

    // The name taken by the last OK (before that, the name the dialog opened with), Shift_JIS.
    const std::string& Name() const { return m_name; }
    QLineEdit* NameField() const { return m_field; }
    // The message box shown for the last input mistake, while it is open.
    QMessageBox* LastMessage() const { return m_message; }

    void accept() override;

private:
    QLineEdit* m_field = nullptr;
    std::string m_name;
    QPointer<QMessageBox> m_message;
};
