// A stand-in for the desktop's notification service: keeps each notice shown, with what a click
// on it would do.
#pragma once

#include "app/DesktopNotices.h"

#include <QString>

#include <functional>
#include <vector>

struct ShownNotice {
    QString title, body;
    std::function<void()> click;
};

class RecordingNoticeSink final : public INoticeSink {
public:
    explicit RecordingNoticeSink(std::vector<ShownNotice>* shown) : m_shown(shown) {}
    void Show(const QString& title, const QString& body, std::function<void()> clicked) override {
        m_shown->push_back({title, body, std::move(clicked)});
    }

private:
    std::vector<ShownNotice>* m_shown;
};
