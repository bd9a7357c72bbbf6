// What the core asks of the user interface when something needs the user's attention: a message
// box and the beep. The views implement these; the core never includes a widget header.
#pragma once

#include <string>

class IAlertDisplay {
public:
    // An error message box with the given Shift_JIS text.
    virtual void ShowAlert(const std::string& text) = 0;

protected:
    ~IAlertDisplay() = default;
};

class IBeeper {
public:
    virtual void Beep() = 0;

protected:
    ~IBeeper() = default;
};
