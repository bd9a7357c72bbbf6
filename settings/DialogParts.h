// Pieces the options pages and their edit dialogs share: the report lists, the button rows, the
// one-tab frame of an edit dialog, and the delete question.
#pragma once

#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <initializer_list>

class QBoxLayout;
class QDialog;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace zephtal {

struct ListColumn {
    const char16_t* heading;
    int width;
};

// A flat list of rows, selected whole and one at a time, with the given columns.
QTreeWidget* MakeReportList(QWidget* parent, std::initializer_list<ListColumn> columns);

// A push button added to a row of buttons, named so it can be found by name.
QPushButton* AddButton(QBoxLayout* row, const char* name, const QString& text);

// Lays out an edit dialog: the page in a single tab with the caller's text, OK and "キャンセル"
// below it. The dialog opens with the keyboard focus in firstField, so typing lands there rather
// than on the tab.
void PutInOneTab(QDialog* dialog, QWidget* page, const QString& tabText, QWidget* firstField);

// Points the user at the field and tells what is wrong with it in a warning over the dialog that
// does not block; message holds the box while it is open, and any earlier one gives way to it.
void RefuseField(QDialog* dialog, QLineEdit* field, const QString& text,
                 QPointer<QMessageBox>& message);

// Opens the question over the parent with OK and "キャンセル", without blocking; onOk runs only
// when the user closes it with OK. The box deletes itself once closed.
QMessageBox* AskToConfirm(QWidget* parent, const QString& text, std::function<void()> onOk);

} // namespace zephtal
