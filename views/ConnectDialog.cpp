/*
 * Builds the connect form from the settings store, fills each field with the stored value and
 * keeps those values in m_values so Values() has something to return before any OK. OK runs the
 * checks in a fixed order: the port first, then the host, user and nick fields, then the SASL
 * fields. The first failure goes to Refuse, which focuses the bad field and leaves the dialog
 * open. Only when every check passes does accept rebuild m_values, write every value back to the
 * settings and close the dialog.
 */
#include "views/ConnectDialog.h"

#include "settings/SettingsSchema.h"
#include "views/EncodingChoice.h"
#include "views/QtText.h"
#include "views/SaslFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <optional>

using namespace zephtal;

namespace {

// The whole range of a TCP port, both ends included; the range message quotes these two numbers.
constexpr int kMinPort = 0;
constexpr int kMaxPort = 65535;

// The usual check of a number field: first that it is a whole number, then its range. Spaces
// around the number are allowed, as a typed number often carries one.
std::optional<int> ReadPort(const QString& text, QString& mistake) {
    // A sign is allowed here so that "-1" reaches the range check and gets the range message
    // rather than the whole-number one.
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!wholeNumber.match(trimmed).hasMatch()) {
        mistake = QStringLiteral("整数を入力してください。");
        return std::nullopt;
    }
    bool ok = false;
    // toLongLong fails on a number too long for 64 bits, such as "99999999999999999999", and ok
    // stays false. That gives the range message. " 6667 " trims to "6667" and passes.
    const qlonglong value = trimmed.toLongLong(&ok);
    if (!ok || value < kMinPort || value > kMaxPort) {
        mistake =
            QStringLiteral("%1 から %2 までの整数を入力してください。").arg(kMinPort).arg(kMaxPort);
        return std::nullopt;
    }
    return static_cast<int>(value);
}

} // namespace

CConnectDialog::CConnectDialog(CSettingsStore& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    setWindowTitle(QStringLiteral("接続"));

    auto* form = new QFormLayout;
    m_host = AddField(settings::HostName.name);
    m_port = AddField(settings::PortNum.name);
    m_nick = AddField(settings::NickName.name);
    m_user = AddField(settings::UserName.name);
    form->addRow(QStringLiteral("ホスト名"), m_host);
    form->addRow(QStringLiteral("ポート番号"), m_port);
    form->addRow(QStringLiteral("ニックネーム"), m_nick);
    form->addRow(QStringLiteral("ユーザ名"), m_user);
    m_tls = new QCheckBox(QStringLiteral("SSL/TLS を使用する"), this);
    m_tls->setObjectName(QString::fromLatin1(settings::UseTls.name));
    form->addRow(m_tls);
    // The stored encoding must be read before the drop-down is built, because the drop-down is set
    // to show it.
    m_values.encoding = settings::Get(settings, settings::Encoding);
    m_encoding = AddEncodingChoice(this, m_values.encoding);
    form->addRow(QStringLiteral("送信文字コード"), m_encoding);
    // The braces fill the SASL struct in member order, so this list must follow that order. It is
    // filled before CSaslFields is built, which takes these values.
    m_values.sasl = {settings::Get(settings, settings::Sasl),
                     settings::Get(settings, settings::SaslAccount),
                     settings::Get(settings, settings::SaslPassword),
                     settings::Get(settings, settings::SaslPlainWithoutTls) != 0,
                     settings::Get(settings, settings::ClientCert),
                     settings::Get(settings, settings::ClientCertPassword)};
    m_sasl = new CSaslFields(m_values.sasl, this);
    form->addRow(m_sasl);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(QStringLiteral("接続"));
    ok->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // These are the values Values() reports until the first accepted OK.
    m_values.host = settings::Get(settings, settings::HostName);
    m_values.port = settings::Get(settings, settings::PortNum);
    m_values.userName = settings::Get(settings, settings::UserName);
    m_values.nickName = settings::Get(settings, settings::NickName);
    m_host->setText(FromUtf8(m_values.host));
    m_port->setText(QString::number(m_values.port));
    m_nick->setText(FromUtf8(m_values.nickName));
    m_user->setText(FromUtf8(m_values.userName));
    m_values.tls = settings::Get(settings, settings::UseTls) != 0;
    m_tls->setChecked(m_values.tls);
    // Toggling TLS rewrites the port only when the current text is a valid port. Otherwise the
    // text stays as typed, and accept reports the error later.
    connect(m_tls, &QCheckBox::toggled, this, [this](bool on) {
        QString ignored;
        if (const std::optional<int> port = ReadPort(m_port->text(), ignored))
            m_port->setText(QString::number(settings::PortForTls(on, *port)));
    });
    // Typing at once replaces the last host rather than adding to it.
    m_host->setFocus();
    m_host->selectAll();
}

// The dialog is the parent and owns the field. The object name is the setting's name, so the field
// can be found by that name.
QLineEdit* CConnectDialog::AddField(const char* settingName) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::fromLatin1(settingName));
    // Host names, ports and IRC names are typed in plain letters: no input method.
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    field->setInputMethodHints(Qt::ImhLatinOnly | Qt::ImhNoPredictiveText);
    return field;
}

// Each failed check returns without calling QDialog::accept, so the dialog stays open and nothing
// is stored.
void CConnectDialog::accept() {
    QString mistake;
    const std::optional<int> port = ReadPort(m_port->text(), mistake);
    if (!port) {
        Refuse(m_port, mistake, QMessageBox::Warning);
        return;
    }
    // The order of the checks is the order of the messages the user meets.
    const struct {
        QLineEdit* field;
        const char16_t* message;
    } required[] = {
        {m_host, u"ホスト名が入力されていません。"},
        {m_user, u"ユーザ名が入力されていません。"},
        {m_nick, u"ニックネームが入力されていません。"},
    };
    for (const auto& r : required) {
        // Only an empty text is refused; a field holding just spaces counts as filled in.
        if (r.field->text().isEmpty()) {
            Refuse(r.field, QString::fromUtf16(r.message), QMessageBox::NoIcon);
            return;
        }
    }

    // The SASL check is given the TLS state. A null field in the result means there is no mistake.
    const CSaslFields::Mistake sasl = m_sasl->Check(m_tls->isChecked());
    if (sasl.field) {
        Refuse(sasl.field, sasl.text, QMessageBox::Warning);
        return;
    }

    // Built positionally, so the order must match the members of ConnectValues.
    m_values = {ToUtf8(m_host->text()), *port,
                ToUtf8(m_user->text()), ToUtf8(m_nick->text()),
                m_tls->isChecked(),     ChosenEncoding(m_encoding),
                m_sasl->Values()};
    // Stored only after every check has passed, so a refused OK leaves the settings unchanged.
    settings::Set(m_settings, settings::HostName, m_values.host);
    settings::Set(m_settings, settings::PortNum, m_values.port);
    settings::Set(m_settings, settings::UserName, m_values.userName);
    settings::Set(m_settings, settings::NickName, m_values.nickName);
    settings::Set(m_settings, settings::UseTls, m_values.tls ? 1 : 0);
    settings::Set(m_settings, settings::Encoding, m_values.encoding);
    settings::Set(m_settings, settings::Sasl, m_values.sasl.mechanism);
    settings::Set(m_settings, settings::SaslAccount, m_values.sasl.account);
    settings::Set(m_settings, settings::SaslPassword, m_values.sasl.password);
    settings::Set(m_settings, settings::SaslPlainWithoutTls, m_values.sasl.plainWithoutTls ? 1 : 0);
    settings::Set(m_settings, settings::ClientCert, m_values.sasl.clientCert);
    settings::Set(m_settings, settings::ClientCertPassword, m_values.sasl.clientCertPassword);
    QDialog::accept();
}

// Focuses the bad field and selects its text, so typing replaces the wrong value.
void CConnectDialog::Refuse(QLineEdit* field, const QString& text, QMessageBox::Icon icon) {
    field->setFocus();
    field->selectAll();
    // m_message is a QPointer, so it becomes null once a closed box deletes itself. Closing an
    // older box that is still open keeps only one message up at a time.
    if (m_message)
        m_message->close();
    m_message = new QMessageBox(icon, QStringLiteral("Zephtal"), text, QMessageBox::Ok, this);
    m_message->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the box window-modal and returns at once, so accept can return while the
    // message is still on screen.
    m_message->open();
}
