#include "settings/ChannelDialog.h"

#include "views/QtText.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CChannelDialog::CChannelDialog(const QString& tabText, const std::string& name, QWidget* parent)
    : QDialog(parent), m_name(name) {
    setWindowTitle(QStringLiteral("チャンネル設定"));

    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    // Channel names on Japanese networks are often Japanese, so the input method stays on.
    m_field = new QLineEdit(zephtal::FromSjis(name), page);
    m_field->setObjectName(QStringLiteral("Channel"));
    form->addRow(QStringLiteral("チャンネル名"), m_field);

    auto* tabs = new QTabWidget(this);
    tabs->addTab(page, tabText);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
}

void CChannelDialog::accept() {
    // The stored list ends at the first empty name, so a blank one would hide the rest.
    if (m_field->text().isEmpty()) {
        m_field->setFocus();
        if (m_message)
            m_message->close();
        m_message = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zephtal"),
                                    QStringLiteral("チャンネル名が入力されていません。"),
                                    QMessageBox::Ok, this);
        m_message->setAttribute(Qt::WA_DeleteOnClose);
        m_message->open();
        return;
    }
    m_name = zephtal::ToSjis(m_field->text());
    QDialog::accept();
}
