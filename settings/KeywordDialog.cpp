#include "settings/KeywordDialog.h"

#include "settings/DialogParts.h"
#include "views/QtText.h"

#include <QFormLayout>
#include <QLineEdit>

CKeywordDialog::CKeywordDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("キーワードの追加"));

    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    // Keywords are mostly Japanese words, so the input method stays on.
    m_field = new QLineEdit(page);
    m_field->setObjectName(QStringLiteral("Keyword"));
    form->addRow(QStringLiteral("キーワード"), m_field);

    zephtal::PutInOneTab(this, page, QStringLiteral("キーワード"), m_field);
}

void CKeywordDialog::accept() {
    // An empty keyword matches nothing, and the file drops it when it is read again.
    if (m_field->text().isEmpty()) {
        zephtal::RefuseField(this, m_field, QStringLiteral("キーワードが入力されていません。"),
                             m_message);
        return;
    }
    m_keyword = zephtal::ToUtf8(m_field->text());
    QDialog::accept();
}
