#include "app/QtAlerts.h"

#include "views/QtText.h"

#include <QApplication>
#include <QMessageBox>

QMessageBox* CQtAlerts::OpenBox() const {
    return m_box && m_box->isVisible() ? m_box.data() : nullptr;
}

void CQtAlerts::ShowAlert(const std::string& text) {
    // Alerts can come faster than anyone closes boxes (a server can cause them), so while one
    // is up the next texts join it, and past a few only the note that there were more.
    if (QMessageBox* box = OpenBox()) {
        if (m_joined < kMaxJoined)
            box->setText(box->text() + QStringLiteral("\n\n") + zephtal::FromUtf8(text));
        else if (m_joined == kMaxJoined)
            box->setText(box->text() + QStringLiteral("\n\nほかにもエラーがありました。"));
        if (m_joined <= kMaxJoined)
            ++m_joined;
        return;
    }
    m_box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zephtal"),
                            zephtal::FromUtf8(text), QMessageBox::Ok, m_parent);
    m_box->setAttribute(Qt::WA_DeleteOnClose);
    m_joined = 0;
    m_box->open();
}

void CQtAlerts::Beep() { QApplication::beep(); }
