// The dialog that takes one new keyword for the keyword page. Opened with open(); whatever is
// typed is taken as it is, an empty text included.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

class CKeywordDialog : public QDialog {
public:
    explicit CKeywordDialog(QWidget* parent = nullptr);

    // The text taken by the last OK, Shift_JIS; empty before that.
    const std::string& Keyword() const { return m_keyword; }
    QLineEdit* KeywordField() const { return m_field; }

    void accept() override;

private:
    QLineEdit* m_field = nullptr;
    std::string m_keyword;
};
