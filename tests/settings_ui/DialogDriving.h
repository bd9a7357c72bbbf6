// Pressing the buttons of pages, dialogs and questions as the user does.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

// Looks the button up by object name anywhere under the page and clicks it; a missing name fails
// the test with that name, and the ASSERT leaves only this helper, so the calling test goes on.
inline void Click(QWidget& page, const char* button) {
    auto* b = page.findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    b->click();
}

// Presses one button of a question the page has already put up; a question that is null or not
// showing fails the test instead of being clicked.
inline void Answer(QMessageBox* question, QMessageBox::StandardButton which) {
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(question->isVisible());
    question->button(which)->click();
}

// Pointer form of the OK press for dialogs the page hands out by pointer; it clicks OK on the
// first button box found inside the dialog.
inline void PressOk(QDialog* d) {
    ASSERT_NE(d, nullptr);
    d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}
