#include "settings/KeywordDialog.h"

#include "views/QtText.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CKeywordDialog::CKeywordDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("キーワードの追加"));

    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    // Keywords are mostly Japanese words, so the input method stays on.
    m_field = new QLineEdit(page);
    m_field->setObjectName(QStringLiteral("Keyword"));
    form->addRow(QStringLiteral("キーワード"), m_field);

    auto* tabs = new QTabWidget(this);
    tabs->addTab(page, QStringLiteral("キーワード"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
}

void CKeywordDialog::accept() {
    m_keyword = zephtal::ToSjis(m_field->text());
    QDialog::accept();
}
