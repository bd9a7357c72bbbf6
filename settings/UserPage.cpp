/*
 * Builds the default-identity options page as a form of five line edits and moves their text
 * between the widgets and the settings store. The three identity fields come from PlainField, so
 * they have the input method off and Latin-only, non-predictive hints; the password field also
 * masks what is typed, while the two message fields keep the input method. Load fills each field
 * from its schema entry, turning UTF-8 into QString, and Save writes each one back as UTF-8.
 * Nothing is checked on the way, so an empty field is stored as an empty string.
 */
#include "settings/UserPage.h"

#include "settings/SettingsSchema.h"
#include "views/QtText.h"

#include <QFormLayout>
#include <QLineEdit>

using zephtal::FromUtf8;
using zephtal::ToUtf8;

namespace {

// Names and passwords are typed in plain letters; an input method would only get in the way.
QLineEdit* PlainField(const char* name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    field->setInputMethodHints(Qt::ImhLatinOnly | Qt::ImhNoPredictiveText);
    return field;
}

} // namespace

CUserPage::CUserPage(QWidget* parent) : COptionsPage(parent) {
    m_userName = PlainField("UserName", this);
    m_nickName = PlainField("NickName", this);
    m_password = PlainField("Password", this);
    // The echo mode only hides the text on screen; text() still returns it whole, and that is what
    // Save writes to the store.
    m_password->setEchoMode(QLineEdit::Password);
    // Sentences, often Japanese: the input method stays on.
    m_quitMessage = new QLineEdit(this);
    m_quitMessage->setObjectName(QStringLiteral("QuitMessage"));
    m_partMessage = new QLineEdit(this);
    m_partMessage->setObjectName(QStringLiteral("PartMessage"));

    // Because the layout is given this page as its parent, it becomes the page's layout, and the
    // rows appear from top to bottom in the order they are added.
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("ユーザ名"), m_userName);
    form->addRow(QStringLiteral("デフォルトニックネーム"), m_nickName);
    form->addRow(QStringLiteral("デフォルトパスワード"), m_password);
    form->addRow(QStringLiteral("終了メッセージ"), m_quitMessage);
    form->addRow(QStringLiteral("退出メッセージ"), m_partMessage);
}

void CUserPage::Load(const CSettingsStore& store) {
    m_userName->setText(FromUtf8(settings::Get(store, settings::UserName)));
    m_nickName->setText(FromUtf8(settings::Get(store, settings::NickName)));
    m_password->setText(FromUtf8(settings::Get(store, settings::Password)));
    m_quitMessage->setText(FromUtf8(settings::Get(store, settings::QuitMessage)));
    m_partMessage->setText(FromUtf8(settings::Get(store, settings::PartMessage)));
}

// Every field is set whether or not it changed, and the result is always true, so this page never
// holds back the dialog's OK. The password reaches the store like the other fields, and the
// store's write decides whether it is left out of the file.
bool CUserPage::Save(CSettingsStore& store) {
    settings::Set(store, settings::UserName, ToUtf8(m_userName->text()));
    settings::Set(store, settings::NickName, ToUtf8(m_nickName->text()));
    settings::Set(store, settings::Password, ToUtf8(m_password->text()));
    settings::Set(store, settings::QuitMessage, ToUtf8(m_quitMessage->text()));
    settings::Set(store, settings::PartMessage, ToUtf8(m_partMessage->text()));
    return true;
}
