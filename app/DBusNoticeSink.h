// Notices through the freedesktop notification service (org.freedesktop.Notifications) on the
// session bus, with Qt's D-Bus module. Every call is asynchronous: the program never waits for
// the bus. No bus, or no service on it, means no notices and nothing else.
#pragma once

#include "app/DesktopNotices.h"

#include <QDBusConnection>
#include <QObject>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class CDBusNoticeSink final : public QObject, public INoticeSink {
    Q_OBJECT

public:
    // `connect` is asked for the bus on the first notice, not before, so a program that never
    // shows one never touches the bus.
    explicit CDBusNoticeSink(std::function<QDBusConnection()> connect, QObject* parent = nullptr);
    // The user's session bus, when one is running; never one started on our behalf.
    static std::unique_ptr<CDBusNoticeSink> ForSessionBus();

    void Show(const QString& title, const QString& body, std::function<void()> clicked) override;

    // Notices shown and not yet closed, whose clicks we still answer.
    std::size_t OpenNotices() const { return m_clicks.size(); }

private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

private:
    struct Pending {
        QString title, body;
        std::function<void()> clicked;
    };
    bool Attach();
    void Send(const Pending& notice);
    void Remember(uint id, std::function<void()> clicked);

    std::function<QDBusConnection()> m_connect;
    std::optional<QDBusConnection> m_bus;
    // Whether the service takes markup in a notice's body; unknown until it answered.
    std::optional<bool> m_markup;
    // Notices that wait for that answer, at most a few.
    std::vector<Pending> m_waiting;
    std::map<uint, std::function<void()>> m_clicks;
    std::deque<uint> m_clickOrder;
};
