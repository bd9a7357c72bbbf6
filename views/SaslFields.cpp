/*
 * Builds the SASL part of a form: a mechanism choice whose items carry the settings constants as
 * data, PLAIN's account, password, without-TLS box and warning line, and EXTERNAL's certificate
 * path, browse button and key password. The constructor fills every field from the given
 * SaslValues and then calls Follow, which enables only the chosen mechanism's widgets and runs
 * again on every change of choice. Values reads all fields back as UTF-8, and Check tests them
 * against whether the link uses TLS, returning the first field at fault. SaslOf and TakeSasl copy
 * those six values between a server profile and SaslValues.
 */
#include "views/SaslFields.h"

#include "views/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zephtal {

namespace {

// Each field gets an object name, so a field can be found by name.
QLineEdit* AddLine(QWidget* parent, const char* name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    // Accounts, passwords and file paths are typed in plain letters: no input method.
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    field->setInputMethodHints(Qt::ImhLatinOnly | Qt::ImhNoPredictiveText);
    return field;
}

} // namespace

CSaslFields::CSaslFields(const SaslValues& values, QWidget* parent) : QWidget(parent) {
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);

    // Each item's data is a settings constant; Follow, Values and Check compare that data, never
    // the shown label.
    m_mechanism = new QComboBox(this);
    m_mechanism->setObjectName(QStringLiteral("Sasl"));
    m_mechanism->addItem(QStringLiteral("なし"), QString::fromLatin1(settings::kSaslNone));
    m_mechanism->addItem(QStringLiteral("PLAIN (アカウント名とパスワード)"),
                         QString::fromLatin1(settings::kSaslPlain));
    m_mechanism->addItem(QStringLiteral("EXTERNAL (クライアント証明書)"),
                         QString::fromLatin1(settings::kSaslExternal));
    form->addRow(QStringLiteral("SASL 認証"), m_mechanism);

    m_account = AddLine(this, "SaslAccount");
    m_password = AddLine(this, "SaslPassword");
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("アカウント名"), m_account);
    form->addRow(QStringLiteral("パスワード"), m_password);
    m_plainWithoutTls =
        new QCheckBox(QStringLiteral("SSL/TLS を使用しない接続でも PLAIN で認証する"), this);
    m_plainWithoutTls->setObjectName(QStringLiteral("SaslPlainWithoutTls"));
    form->addRow(m_plainWithoutTls);
    // One line: a wrapped label gets squeezed in the wizard's fixed page. The whole warning is
    // the box's tooltip.
    m_plainWarning =
        new QLabel(QStringLiteral("暗号化されない接続ではパスワードがそのまま送られます。"), this);
    m_plainWithoutTls->setToolTip(
        QStringLiteral("SSL/TLS を使用しない接続では、パスワードが暗号化されずにそのまま送られ、"
                       "途中で盗み見られるおそれがあります。"));
    form->addRow(m_plainWarning);

    m_clientCert = AddLine(this, "ClientCert");
    m_browse = new QPushButton(QStringLiteral("参照..."), this);
    m_browse->setObjectName(QStringLiteral("ClientCertBrowse"));
    auto* certRow = new QHBoxLayout;
    certRow->addWidget(m_clientCert);
    certRow->addWidget(m_browse);
    form->addRow(QStringLiteral("クライアント証明書"), certRow);
    m_clientCertPassword = AddLine(this, "ClientCertPassword");
    m_clientCertPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("秘密鍵のパスワード"), m_clientCertPassword);

    // findData gives -1 for a stored mechanism that matches no item, and the first item is then
    // chosen.
    const int index = m_mechanism->findData(QString::fromStdString(values.mechanism));
    m_mechanism->setCurrentIndex(index < 0 ? 0 : index);
    m_account->setText(FromUtf8(values.account));
    m_password->setText(FromUtf8(values.password));
    m_plainWithoutTls->setChecked(values.plainWithoutTls);
    m_clientCert->setText(FromUtf8(values.clientCert));
    m_clientCertPassword->setText(FromUtf8(values.clientCertPassword));

    // Connected only after the initial setCurrentIndex, so that change runs no handler; the Follow
    // call below sets the first enabled state instead.
    connect(m_mechanism, &QComboBox::currentIndexChanged, this, [this] { Follow(); });
    connect(m_browse, &QPushButton::clicked, this, [this] { ChooseCertificate(); });
    Follow();
}

// Any mechanism other than PLAIN and EXTERNAL disables both groups; disabled fields keep their
// text, and Values still returns it.
void CSaslFields::Follow() {
    const QString mechanism = m_mechanism->currentData().toString();
    const bool plain = mechanism == QLatin1String(settings::kSaslPlain);
    const bool external = mechanism == QLatin1String(settings::kSaslExternal);
    for (QWidget* w :
         {static_cast<QWidget*>(m_account), static_cast<QWidget*>(m_password),
          static_cast<QWidget*>(m_plainWithoutTls), static_cast<QWidget*>(m_plainWarning)})
        w->setEnabled(plain);
    for (QWidget* w : {static_cast<QWidget*>(m_clientCert), static_cast<QWidget*>(m_browse),
                       static_cast<QWidget*>(m_clientCertPassword)})
        w->setEnabled(external);
}

// The dialog opens without blocking and deletes itself on close; it starts in the folder of the
// typed path, or in the default folder when the field is empty.
void CSaslFields::ChooseCertificate() {
    const QString current = m_clientCert->text();
    auto* dialog = new QFileDialog(this, QStringLiteral("クライアント証明書の選択"),
                                   current.isEmpty() ? QString() : QFileInfo(current).path(),
                                   QStringLiteral("証明書ファイル (*.pem *.crt *.cer *.key);;"
                                                  "すべてのファイル (*)"));
    dialog->setObjectName(QStringLiteral("ClientCertChooser"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Only an accepted choice replaces the path; a cancelled dialog leaves the field as it was.
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& file) { m_clientCert->setText(file); });
    dialog->open();
}

// Every field is returned whatever the mechanism, so text typed for another mechanism survives a
// change of choice.
SaslValues CSaslFields::Values() const {
    SaslValues values;
    values.mechanism = m_mechanism->currentData().toString().toStdString();
    values.account = ToUtf8(m_account->text());
    values.password = ToUtf8(m_password->text());
    values.plainWithoutTls = m_plainWithoutTls->isChecked();
    values.clientCert = ToUtf8(m_clientCert->text());
    values.clientCertPassword = ToUtf8(m_clientCertPassword->text());
    return values;
}

// The first failure wins, in the order the checks run; for example, PLAIN with an account, an
// empty password and no TLS points at the password with the missing-password message, not the TLS
// one.
CSaslFields::Mistake CSaslFields::Check(bool tls) const {
    const QString mechanism = m_mechanism->currentData().toString();
    if (mechanism == QLatin1String(settings::kSaslPlain)) {
        if (m_account->text().isEmpty())
            return {m_account, QStringLiteral("SASL のアカウント名が入力されていません。")};
        if (m_password->text().isEmpty())
            return {m_password, QStringLiteral("SASL のパスワードが入力されていません。")};
        // Refused here rather than at the server: the client would not send it anyway.
        if (!tls && !m_plainWithoutTls->isChecked())
            return {m_password,
                    QStringLiteral("SSL/TLS を使用しない接続では、SASL のパスワードが暗号化されず"
                                   "に送られます。SSL/TLS を使用するか、「SSL/TLS を使用しない"
                                   "接続でも PLAIN で認証する」を選んでください。")};
    } else if (mechanism == QLatin1String(settings::kSaslExternal)) {
        if (m_clientCert->text().isEmpty())
            return {m_clientCert,
                    QStringLiteral("クライアント証明書のファイルが選択されていません。")};
        // Checked only when Check runs: a folder or an unreadable path fails, and the file is not
        // looked at again later.
        if (!QFileInfo(m_clientCert->text()).isFile() ||
            !QFileInfo(m_clientCert->text()).isReadable())
            return {m_clientCert, QStringLiteral("クライアント証明書のファイルを読み込めません。")};
        // EXTERNAL is refused without TLS whatever the box says; that box only affects PLAIN.
        if (!tls)
            return {m_clientCert, QStringLiteral("EXTERNAL による認証には SSL/TLS の接続が必要"
                                                 "です。「SSL/TLS を使用する」を選んでください。")};
    }
    // The default Mistake, with a null field and empty text, means nothing is wrong.
    return {};
}

// Braced in the order of SaslValues' members, so each profile field must line up with the member
// in the same place.
SaslValues SaslOf(const settings::ServerProfile& profile) {
    return {profile.sasl,         profile.saslAccount,
            profile.saslPassword, profile.saslPlainWithoutTls,
            profile.clientCert,   profile.clientCertPassword};
}

// Only the six SASL fields of the profile are overwritten; its other settings stay.
void TakeSasl(settings::ServerProfile& profile, const SaslValues& values) {
    profile.sasl = values.mechanism;
    profile.saslAccount = values.account;
    profile.saslPassword = values.password;
    profile.saslPlainWithoutTls = values.plainWithoutTls;
    profile.clientCert = values.clientCert;
    profile.clientCertPassword = values.clientCertPassword;
}

} // namespace zephtal
