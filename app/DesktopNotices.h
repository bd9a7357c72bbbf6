// Desktop notifications for lines that call for the user while the window is in the background.
// The gate lets through at most one per conversation in kQuietMs, and kBurst in all in that
// time, so a flood of keyword hits or of new private conversations cannot bury the desktop; the
// sink shows them (the freedesktop notification service, or a stand-in). A click on one comes back
// as its conversation's name.
#pragma once

#include <QHash>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class INoticeSink {
public:
    virtual ~INoticeSink() = default;
    // Shows a notice; `clicked` runs if the user clicks it (perhaps never).
    virtual void Show(const QString& title, const QString& body, std::function<void()> clicked) = 0;
};

class CDesktopNotices {
public:
    // Milliseconds on a clock that never goes back.
    using Clock = std::function<qint64()>;
    static constexpr qint64 kQuietMs = 5000;
    static constexpr int kBurst = 4;

    explicit CDesktopNotices(std::unique_ptr<INoticeSink> sink, Clock clock = {});

    // What a click on a notice does with its conversation's name.
    void SetClickHandler(std::function<void(const QString&)> handler) {
        m_onClick = std::move(handler);
    }
    // Shows the line as a notice titled with the conversation, and the network it is on (two
    // windows may each have a "#雑談"), unless one for the same conversation (or kBurst for any)
    // went out less than kQuietMs ago. True when it went out.
    bool Offer(const QString& conversation, const QString& line, const QString& network = {});

    INoticeSink* Sink() const { return m_sink.get(); }

private:
    std::unique_ptr<INoticeSink> m_sink;
    Clock m_clock;
    std::function<void(const QString&)> m_onClick;
    // When each conversation's last notice went out; entries older than kQuietMs are dropped
    // once the table grows, so it stays as small as the conversations that recently called.
    QHash<QString, qint64> m_lastShown;
    // The times of the latest notices, oldest first, at most kBurst.
    std::deque<qint64> m_recent;
};
