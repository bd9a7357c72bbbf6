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
    m_field = new QLineEdit(zephtal::FromUtf8(name), page);
    m_field->setObjectName(QStringLiteral("Channel"));
    form->addRow(QStringLiteral("チャンネル名"), m_field);

    zephtal::PutInOneTab(this, page, tabText, m_field);
}

void CChannelDialog::accept() {
    // The stored list ends at the first empty name, so a blank one would hide the rest.
    if (m_field->text().isEmpty()) {
        zephtal::RefuseField(this, m_field, QStringLiteral("チャンネル名が入力されていません。"),
                             m_message);
        return;
    }
    m_name = zephtal::ToUtf8(m_field->text());
    QDialog::accept();
}
