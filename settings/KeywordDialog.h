// The dialog that takes one new keyword for the keyword page. Opened with open(); whatever is
// typed is taken as it is, but an empty keyword is refused in a message box that does not block.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <string>

class QLineEdit;

class CKeywordDialog : public QDialog {
public:
    explicit CKeywordDialog(QWidget* parent = nullptr);

    // The text taken by the last OK, Shift_JIS; empty before that.
    const std::string& Keyword() const { return m_keyword; }
    QLineEdit* KeywordField() const { return m_field; }
    // The message box shown for the last input mistake, while it is open.
    QMessageBox* LastMessage() const { return m_message; }

    void accept() override;

private:
    QLineEdit* m_field = nullptr;
    std::string m_keyword;
    QPointer<QMessageBox> m_message;
};
