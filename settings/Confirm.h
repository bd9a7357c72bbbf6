// The pages' delete questions: OK and "キャンセル", opened without blocking.
#pragma once

#include <QMessageBox>

#include <functional>

namespace zephtal {

// Opens the question over the parent; onOk runs only when the user closes it with OK. The box
// deletes itself once closed.
QMessageBox* AskToConfirm(QWidget* parent, const QString& text, std::function<void()> onOk);

} // namespace zephtal
