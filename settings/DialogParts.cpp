/*
 * Builds the widgets that the options pages and their edit dialogs share, each created with a
 * parent or added to a layout so Qt owns it.
 */
#include "settings/DialogParts.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace zephtal {

QTreeWidget* MakeReportList(QWidget* parent, std::initializer_list<ListColumn> columns) {
    auto* list = new QTreeWidget(parent);
    // No branch indent, so the rows look like a flat list rather than a tree.
    list->setRootIsDecorated(false);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setColumnCount(static_cast<int>(columns.size()));
    QStringList headings;
    for (const ListColumn& c : columns)
        headings << QString::fromUtf16(c.heading);
    list->setHeaderLabels(headings);
    int i = 0;
    // Widths are applied in the order the columns were given, heading by heading.
    for (const ListColumn& c : columns)
        list->header()->resizeSection(i++, c.width);
    return list;
}

QPushButton* AddButton(QBoxLayout* row, const char* name, const QString& text) {
    auto* button = new QPushButton(text);
    // The object name lets the button be found by name later.
    button->setObjectName(QString::fromLatin1(name));
    row->addWidget(button);
    return button;
}

void PutInOneTab(QDialog* dialog, QWidget* page, const QString& tabText, QWidget* firstField) {
    auto* tabs = new QTabWidget(dialog);
    tabs->addTab(page, tabText);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // OK is the default button, so Enter in a field presses it.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    // QDialog::accept is virtual, so a dialog's own accept runs on OK and can refuse an empty
    // field by not closing.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    // Before the dialog is shown this makes the field the dialog's focus widget, which its
    // window hands the focus to when it is activated.
    firstField->setFocus();
}

void RefuseField(QDialog* dialog, QLineEdit* field, const QString& text,
                 QPointer<QMessageBox>& message) {
    field->setFocus();
    // With the text selected, the next thing typed replaces it.
    field->selectAll();
    if (message)
        message->close();
    message = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zephtal"), text,
                              QMessageBox::Ok, dialog);
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->open();
}

QMessageBox* AskToConfirm(QWidget* parent, const QString& text, std::function<void()> onOk) {
    auto* question = new QMessageBox(QMessageBox::Question, QStringLiteral("Zephtal"), text,
                                     QMessageBox::Ok | QMessageBox::Cancel, parent);
    question->button(QMessageBox::Cancel)->setText(QStringLiteral("キャンセル"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    // finished is emitted however the box closes, so comparing the clicked button keeps Cancel and
    // every other way of closing from running onOk; with the parent as context, nothing runs after
    // the parent is gone.
    QObject::connect(question, &QMessageBox::finished, parent, [question, onOk = std::move(onOk)] {
        if (question->clickedButton() == question->button(QMessageBox::Ok))
            onOk();
    });
    question->open();
    return question;
}

} // namespace zephtal
