#include "app/QtAlerts.h"

#include "views/QtText.h"

#include <QApplication>
#include <QMessageBox>

void CQtAlerts::ShowAlert(const std::string& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zephtal"),
                                zephtal::FromSjis(text), QMessageBox::Ok, m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void CQtAlerts::Beep() { QApplication::beep(); }
