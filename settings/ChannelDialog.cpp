#include "settings/ChannelDialog.h"

#include "settings/DialogParts.h"
#include "views/QtText.h"

#include <QFormLayout>
#include <QLineEdit>

CChannelDialog::CChannelDialog(const QString& tabText, const std::string& name, QWidget* parent)
    : QDialog(parent), m_name(name) {
    setWindowTitle(QStringLiteral("チャンネル設定"));

    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    // Channel names on Japanese networks are often Japanese, so the input method stays on.
    m_field = new QLineEdit(zephtal::FromSjis(name), page);
    m_field->setObjectName(QStringLiteral("Channel"));
    form->addRow(QStringLiteral("チャンネル名"), m_field);

    zephtal::PutInOneTab(this, page, tabText);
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
