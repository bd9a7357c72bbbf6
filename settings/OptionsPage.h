// One page of the options dialog. The dialog makes every page when it opens and asks each to
// load; OK asks every page to save, Apply only the page on view.
#pragma once

#include <QWidget>

class CSettingsStore;

class COptionsPage : public QWidget {
public:
    using QWidget::QWidget;

    // Fills the controls from the settings (or the page's own file).
    virtual void Load(const CSettingsStore& store) = 0;
    // Takes the controls' values into the settings. False when the page refused a value; it has
    // then told the user why and left the stored value as it was.
    virtual bool Save(CSettingsStore& store) = 0;
};
