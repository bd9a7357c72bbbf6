#include "settings/ServerDialog.h"

#include "settings/DialogParts.h"
#include "settings/IntegerText.h"
#include "views/EncodingChoice.h"
#include "views/QtText.h"
#include "views/SaslFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include <optional>

using zephtal::FromUtf8;
using zephtal::ToUtf8;

CServerDialog::CServerDialog(const QString& tabText, const settings::ServerProfile& values,
                             QWidget* parent)
    : QDialog(parent), m_values(values) {
    setWindowTitle(QStringLiteral("サーバ設定"));

    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    // The set name is the user's own label and may well be Japanese; the rest are typed in
    // plain letters, so the input method stays off there.
    m_setName = AddField("SetName", false);
    m_host = AddField("Host", true);
    m_port = AddField("Port", true);
    m_userName = AddField("UserName", true);
    m_nickName = AddField("NickName", true);
    m_password = AddField("Password", true);
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("設定名"), m_setName);
    form->addRow(QStringLiteral("ホスト名"), m_host);
    form->addRow(QStringLiteral("ポート番号"), m_port);
    form->addRow(QStringLiteral("ユーザネーム"), m_userName);
    form->addRow(QStringLiteral("ニックネーム"), m_nickName);
    form->addRow(QStringLiteral("サーバパスワード"), m_password);
    m_tls = new QCheckBox(QStringLiteral("SSL/TLS を使用する"), this);
    m_tls->setObjectName(QStringLiteral("Tls"));
    form->addRow(m_tls);
    m_encoding = zephtal::AddEncodingChoice(this, values.encoding);
    form->addRow(QStringLiteral("送信文字コード"), m_encoding);
    m_sasl = new zephtal::CSaslFields(zephtal::SaslOf(values), this);
    form->addRow(m_sasl);
    m_connectAtStart = new QCheckBox(QStringLiteral("起動時に接続"), this);
    m_connectAtStart->setObjectName(QStringLiteral("ConnectAtStart"));
    form->addRow(m_connectAtStart);
    // Channel names may well be Japanese: the input method stays on.
    m_channels = AddField("Channels", false);
    m_channels->setPlaceholderText(QStringLiteral("#雑談, #zephtal"));
    form->addRow(QStringLiteral("接続時に入るチャンネル:"), m_channels);

    zephtal::PutInOneTab(this, page, tabText, m_setName);

    m_setName->setText(FromUtf8(values.setName));
    m_host->setText(FromUtf8(values.host));
    m_port->setText(QString::number(values.port));
    m_userName->setText(FromUtf8(values.userName));
    m_nickName->setText(FromUtf8(values.nickName));
    m_password->setText(FromUtf8(values.password));
    m_tls->setChecked(values.tls);
    m_connectAtStart->setChecked(values.connectAtStart);
    m_channels->setText(FromUtf8(settings::ChannelListText(values.channels, ", ")));
    connect(m_tls, &QCheckBox::toggled, this, [this](bool on) {
        if (const std::optional<int> port = settings::ReadInteger(m_port->text()))
            m_port->setText(QString::number(settings::PortForTls(on, *port)));
    });
}

QLineEdit* CServerDialog::AddField(const char* name, bool plainLetters) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::fromLatin1(name));
    if (plainLetters) {
        field->setAttribute(Qt::WA_InputMethodEnabled, false);
        field->setInputMethodHints(Qt::ImhLatinOnly | Qt::ImhNoPredictiveText);
    }
    return field;
}

void CServerDialog::accept() {
    // The stored list ends at the first empty set name, so a blank one would hide every
    // profile after it.
    if (m_setName->text().isEmpty()) {
        Refuse(m_setName, QStringLiteral("設定名が入力されていません。"));
        return;
    }
    const std::optional<int> port = settings::ReadInteger(m_port->text());
    if (!port) {
        Refuse(m_port, QStringLiteral("整数を入力してください。"));
        return;
    }
    const zephtal::CSaslFields::Mistake sasl = m_sasl->Check(m_tls->isChecked());
    if (sasl.field) {
        Refuse(sasl.field, sasl.text);
        return;
    }
    // The trusted certificate stays with the profile: it names the host and port it was trusted
    // for, so an edited host or port simply no longer uses it.
    m_values.setName = ToUtf8(m_setName->text());
    m_values.host = ToUtf8(m_host->text());
    m_values.port = *port;
    m_values.userName = ToUtf8(m_userName->text());
    m_values.nickName = ToUtf8(m_nickName->text());
    m_values.password = ToUtf8(m_password->text());
    m_values.tls = m_tls->isChecked();
    m_values.encoding = zephtal::ChosenEncoding(m_encoding);
    zephtal::TakeSasl(m_values, m_sasl->Values());
    m_values.connectAtStart = m_connectAtStart->isChecked();
    m_values.channels = settings::ChannelList(ToUtf8(m_channels->text()));
    QDialog::accept();
}

void CServerDialog::Refuse(QLineEdit* field, const QString& text) {
    zephtal::RefuseField(this, field, text, m_message);
}
