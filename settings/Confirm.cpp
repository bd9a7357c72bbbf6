/*
 * Opens a non-blocking question with OK and "キャンセル" and calls back only when the user closes it
 * with OK.
 */
#include "settings/Confirm.h"

#include <QPushButton>

namespace zephtal {

QMessageBox* AskToConfirm(QWidget* parent, const QString& text, std::function<void()> onOk) {
    auto* question = new QMessageBox(QMessageBox::Question, QStringLiteral("Zephtal"), text,
                                     QMessageBox::Ok | QMessageBox::Cancel, parent);
    question->button(QMessageBox::Cancel)->setText(QStringLiteral("キャンセル"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    // With the parent as the connection's context, the call is dropped when the parent is
    // destroyed before the box closes.
    QObject::connect(question, &QMessageBox::finished, parent, [question, onOk = std::move(onOk)] {
        if (question->clickedButton() == question->button(QMessageBox::Ok))
            onOk();
    });
    question->open();
    return question;
}

} // namespace zephtal
