#include "app/DialogHost.h"

#include "views/ConnectDialog.h"
#include "views/QtText.h"

#include <QMessageBox>

CDialogHost::CDialogHost(CSettingsStore& settings, QWidget* parentWindow)
    : m_settings(settings), m_parent(parentWindow) {}

void CDialogHost::RunConnectDialog(std::function<void(std::optional<ConnectValues>)> done) {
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

void CDialogHost::RunOptionsDialog(int /*initialPage*/, std::function<void(bool)> done) {
    // Waiting for the options dialog, which is not built yet: until then every request is
    // answered as cancelled, so nothing is re-read from the settings.
    done(false);
}

void CDialogHost::RunSetupWizard() {
    // Waiting for the server setup wizard, which is not built yet: the request is ignored.
}

void CDialogHost::ShowMessage(const std::string& text) {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Zephtal"),
                                zephtal::FromSjis(text), QMessageBox::Ok, m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
