// The SASL fields the connect dialog, the server dialog and the setup wizard share: what they
// show and hand back, which fields the chosen mechanism opens, what they refuse for a link with
// or without TLS, and the client certificate chosen in a file dialog. A real file stands for
// the certificate.
#include "views/SaslFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using zephtal::CSaslFields;

// Finds the child widget of type T with the given object name among all descendants; a missing one
// is recorded as a failure that names it, and whatever was found, possibly null, is still
// returned.
template <typename T = QWidget> T* Child(QWidget& w, const char* name) {
    auto* child = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Picks the entry by its item data, not its shown text, so "" selects the entry whose data is
// empty; a name with no entry makes findData return -1, and index -1 leaves nothing chosen.
void Choose(QWidget& w, const char* mechanism) {
    auto* choice = Child<QComboBox>(w, "Sasl");
    choice->setCurrentIndex(choice->findData(QString::fromLatin1(mechanism)));
}

// Each test gets a fresh temporary directory holding one readable file, so an EXTERNAL case can
// name a certificate that exists on disk.
class SaslFieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile file(certificate);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One header line is enough here: the cases below expect this file to be accepted, so it
        // only has to exist and open.
        file.write("-----BEGIN CERTIFICATE-----\n");
    }

    QTemporaryDir dir;
    // Declared after dir so the directory exists when its path is taken, since members are
    // initialised in declaration order.
    const QString certificate = dir.filePath(QStringLiteral("me.pem"));
};

TEST_F(SaslFieldsTest, ShowsAndHandsBackTheValuesGiven) {
    // The values are, in order: mechanism, account, password, whether PLAIN may go without TLS,
    // certificate path and certificate password; the non-ASCII account and path must come back
    // unchanged.
    const SaslValues given{"EXTERNAL", std::string("たろう"),         "pw",
                           true,       std::string("/証明書/me.pem"), "keypw"};
    CSaslFields fields(given);
    EXPECT_EQ(Child<QComboBox>(fields, "Sasl")->currentText(),
              QStringLiteral("EXTERNAL (クライアント証明書)"));
    // Both password fields are masked, and the account field takes no input-method composition.
    EXPECT_EQ(Child<QLineEdit>(fields, "SaslPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Child<QLineEdit>(fields, "ClientCertPassword")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Child<QLineEdit>(fields, "SaslAccount")->testAttribute(Qt::WA_InputMethodEnabled));
    // Values() must hand back exactly what the constructor was given, every field included.
    EXPECT_EQ(fields.Values(), given);

    // The switch to PLAIN and the edits to its fields leave the EXTERNAL path and password as they
    // were.
    Choose(fields, "PLAIN");
    Child<QLineEdit>(fields, "SaslAccount")->setText(QStringLiteral("jiro"));
    Child<QCheckBox>(fields, "SaslPlainWithoutTls")->setChecked(false);
    const SaslValues edited{"PLAIN", "jiro", "pw", false, std::string("/証明書/me.pem"), "keypw"};
    EXPECT_EQ(fields.Values(), edited) << "the other mechanism's values are kept";

    // A mechanism this program does not know (a newer file) shows as none.
    CSaslFields unknown(SaslValues{"SCRAM-SHA-256"});
    // A mechanism with no entry in the list reads back as empty and shows the list's none entry.
    EXPECT_EQ(unknown.Values().mechanism, "");
    EXPECT_EQ(Child<QComboBox>(unknown, "Sasl")->currentText(), QStringLiteral("なし"));
}

TEST_F(SaslFieldsTest, OnlyTheChosenMechanismsFieldsCanBeEdited) {
    // The widgets that belong to each mechanism; each must be enabled exactly when its own
    // mechanism is chosen.
    const char* const plainFields[] = {"SaslAccount", "SaslPassword", "SaslPlainWithoutTls"};
    const char* const externalFields[] = {"ClientCert", "ClientCertBrowse", "ClientCertPassword"};
    CSaslFields fields(SaslValues{});
    // The empty name selects the none entry, for which every widget in both lists must be
    // disabled.
    for (const char* mechanism : {"PLAIN", "EXTERNAL", ""}) {
        SCOPED_TRACE(mechanism);
        Choose(fields, mechanism);
        for (const char* name : plainFields)
            EXPECT_EQ(Child(fields, name)->isEnabled(), std::string(mechanism) == "PLAIN") << name;
        for (const char* name : externalFields)
            EXPECT_EQ(Child(fields, name)->isEnabled(), std::string(mechanism) == "EXTERNAL")
                << name;
    }
}

// Each case builds fresh fields from its values and checks them for a link with or without TLS.
// Members left out, as in {"EXTERNAL"}, take their defaults.
TEST_F(SaslFieldsTest, RefusesWhatCannotBeUsedOnTheLink) {
    const QString plainInClear = "SSL/TLS を使用しない接続では、SASL のパスワードが暗号化されずに"
                                 "送られます。SSL/TLS を使用するか、「SSL/TLS を使用しない接続でも"
                                 " PLAIN で認証する」を選んでください。";
    const struct {
        const char* what;
        SaslValues values; // a clientCert of "*" is the test's real file
        bool tls;
        const char* field; // nullptr: accepted
        QString message;
    } cases[] = {
        {"none", {"", "", "", false, "", ""}, false, nullptr, {}},
        {"plain over TLS", {"PLAIN", "taro", "pw"}, true, nullptr, {}},
        {"plain in the clear, allowed", {"PLAIN", "taro", "pw", true}, false, nullptr, {}},
        {"plain in the clear", {"PLAIN", "taro", "pw", false}, false, "SaslPassword", plainInClear},
        {"plain without account",
         {"PLAIN", "", "pw"},
         true,
         "SaslAccount",
         "SASL のアカウント名が入力されていません。"},
        {"plain without password",
         {"PLAIN", "taro", ""},
         true,
         "SaslPassword",
         "SASL のパスワードが入力されていません。"},
        {"external", {"EXTERNAL", "", "", false, "*"}, true, nullptr, {}},
        {"external without a file",
         {"EXTERNAL"},
         true,
         "ClientCert",
         "クライアント証明書のファイルが選択されていません。"},
        {"external, file missing",
         {"EXTERNAL", "", "", false, "/nonexistent/me.pem"},
         true,
         "ClientCert",
         "クライアント証明書のファイルを読み込めません。"},
        {"external without TLS",
         {"EXTERNAL", "", "", false, "*"},
         false,
         "ClientCert",
         "EXTERNAL による認証には SSL/TLS の接続が必要です。「SSL/TLS "
         "を使用する」を選んでください。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SaslValues values = c.values;
        // The real path exists only once the fixture has made its directory, so "*" is swapped for
        // it here.
        if (values.clientCert == "*")
            values.clientCert = certificate.toStdString();
        CSaslFields fields(values);
        // Check gives the widget to point at and the text of the refusal; a null field means the
        // values can be used on that link.
        const CSaslFields::Mistake mistake = fields.Check(c.tls);
        if (!c.field) {
            EXPECT_EQ(mistake.field, nullptr) << mistake.text.toStdString();
            continue;
        }
        // The field must be the very line edit the case names: a password sent in the clear is
        // laid on the password field, not on the account.
        EXPECT_EQ(mistake.field, Child<QLineEdit>(fields, c.field));
        EXPECT_EQ(mistake.text, c.message);
    }
}

TEST_F(SaslFieldsTest, TheCertificateIsChosenInAFileDialog) {
    CSaslFields fields(SaslValues{"EXTERNAL"});
    Child<QPushButton>(fields, "ClientCertBrowse")->click();
    // click() has to return with the dialog still open for it to be found, so the fields open it
    // without a blocking exec() and keep it as a child under this name.
    auto* chooser = fields.findChild<QFileDialog*>("ClientCertChooser");
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(chooser->windowTitle(), QStringLiteral("クライアント証明書の選択"));
    chooser->selectFile(certificate);
    // accept() is reached through QDialog, where it is public; the virtual call still runs the
    // file dialog's own accept(), which hands on the chosen file.
    static_cast<QDialog*>(chooser)->accept(); // as its Open button does
    EXPECT_EQ(Child<QLineEdit>(fields, "ClientCert")->text(), certificate);
    // Once a file is chosen, the EXTERNAL values pass over TLS.
    EXPECT_EQ(fields.Check(true).field, nullptr);
}

} // namespace
