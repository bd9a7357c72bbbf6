/*
 * Opens each dialog without blocking through open(), answers its callback from the finished
 * signal, and lets the dialog delete itself afterwards. The three dialogs that may show passwords
 * first go through WaitForSecrets; while the secret store is not ready, it reruns the same call
 * once the store is. The options dialog also waits behind an open information box. m_message and
 * m_options follow, through QPointer, the box and dialog last opened.
 */
#include "app/DialogHost.h"

#include "settings/Secrets.h"
#include "settings/SettingWizard.h"
#include "views/ConnectDialog.h"
#include "views/QtText.h"

#include <QMessageBox>
#include <QPushButton>

CDialogHost::CDialogHost(CSettingsStore& settings, QWidget* parentWindow,
                         COptionsDialog::Sources optionSources, CSecrets* secrets)
    : m_settings(settings), m_parent(parentWindow), m_optionSources(std::move(optionSources)),
      m_secrets(secrets) {}

bool CDialogHost::WaitForSecrets(std::function<void()> then) {
    if (!m_secrets || m_secrets->IsReady())
        return false;
    // The QPointer to m_lifetime turns null when the host is destroyed, so a readiness callback
    // that comes later runs nothing.
    m_secrets->WhenReady([alive = QPointer<QObject>(&m_lifetime), then = std::move(then)] {
        if (alive)
            then();
    });
    return true;
}

void CDialogHost::RunConnectDialog(std::function<void(std::optional<ConnectValues>)> done) {
    // The retry holds a copy of done and moves it into the rerun; once the secrets are ready, the
    // rerun passes this check and opens the dialog.
    if (WaitForSecrets([this, done]() mutable { RunConnectDialog(std::move(done)); }))
        return;
    auto* dialog = new CConnectDialog(m_settings, m_parent);
    // The dialog is only read on OK, which happens while it is whole; a dialog torn down with
    // its window answers as cancelled without being touched.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, done = std::move(done)](int result) {
                         if (result == QDialog::Accepted)
                             done(dialog->Values());
                         else
                             done(std::nullopt);
                         dialog->deleteLater();
                     });
    dialog->open();
}

void CDialogHost::RunOptionsDialog(int initialPage, std::function<void(bool)> done) {
    if (WaitForSecrets([this, initialPage, done]() mutable {
            RunOptionsDialog(initialPage, std::move(done));
        }))
        return;
    // A message that leads up to the dialog (what to fill in) is read first: the dialog opens
    // once it is closed.
    if (m_message && m_message->isVisible()) {
        // With m_lifetime as the context, the retry is dropped if the host goes first; it runs
        // once the box has finished and checks again from the top.
        QObject::connect(m_message, &QMessageBox::finished, &m_lifetime,
                         [this, initialPage, done = std::move(done)]() mutable {
                             RunOptionsDialog(initialPage, std::move(done));
                         });
        return;
    }
    auto* dialog = new COptionsDialog(m_settings, initialPage, m_optionSources, m_parent);
    m_options = dialog;
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, done = std::move(done), after = m_afterOptions](int result) {
                         done(result == QDialog::Accepted);
                         if (after)
                             after();
                         dialog->deleteLater();
                     });
    dialog->open();
}

void CDialogHost::RunSetupWizard(std::function<void(int profile)> connect) {
    if (WaitForSecrets([this, connect]() mutable { RunSetupWizard(std::move(connect)); }))
        return;
    // The wizard stores its profile itself on Finish; only whether to connect is read back.
    auto* wizard = new CSettingWizard(m_settings, m_parent);
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    // Only an accepted wizard with ConnectNow set and a stored profile above zero calls connect;
    // any other close calls nothing.
    QObject::connect(wizard, &QDialog::finished, &m_lifetime,
                     [wizard, connect = std::move(connect)](int result) {
                         if (result == QDialog::Accepted && wizard->ConnectNow() &&
                             wizard->StoredProfile() > 0)
                             connect(wizard->StoredProfile());
                     });
    wizard->open();
}

void CDialogHost::ShowMessage(const std::string& text) {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Zephtal"),
                                zephtal::FromUtf8(text), QMessageBox::Ok, m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Remembered so RunOptionsDialog can wait behind this box; the QPointer turns null once the
    // box deletes itself on close.
    m_message = box;
    box->open();
}

void CDialogHost::AskQuestion(const std::string& text, std::function<void(bool yes)> done) {
    auto* box =
        new QMessageBox(QMessageBox::Question, QStringLiteral("Zephtal"), zephtal::FromUtf8(text),
                        QMessageBox::Yes | QMessageBox::No, m_parent);
    box->button(QMessageBox::Yes)->setText(QStringLiteral("はい"));
    box->button(QMessageBox::No)->setText(QStringLiteral("いいえ"));
    // Trusting is the step to take deliberately: Enter alone answers no.
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Needs no secrets, so it opens at once; done gets true only for Yes, and any other result
    // counts as no.
    QObject::connect(box, &QMessageBox::finished, box,
                     [done = std::move(done)](int result) { done(result == QMessageBox::Yes); });
    box->open();
}
