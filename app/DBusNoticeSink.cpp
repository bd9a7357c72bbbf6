#include "app/DBusNoticeSink.h"

#include "app/SessionBus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>

namespace {

const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
const char kInterface[] = "org.freedesktop.Notifications";

// Notices whose clicks we answer; past it the oldest is forgotten (it may still be on screen,
// but a click on it no longer does anything).
constexpr std::size_t kMaxOpenNotices = 32;
// Notices kept while the service has not yet said whether it takes markup.
constexpr std::size_t kMaxWaiting = 8;

QDBusMessage Call(const char* method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

CDBusNoticeSink::CDBusNoticeSink(std::function<QDBusConnection()> connect, QObject* parent)
    : QObject(parent), m_connect(std::move(connect)) {}

std::unique_ptr<CDBusNoticeSink> CDBusNoticeSink::ForSessionBus() {
    return std::make_unique<CDBusNoticeSink>([] {
        // Without an address or the per-user bus socket, libdbus would try to launch a bus
        // of its own; a desktop without one gets no notices instead.
        if (!zephtal::SessionBusRunning())
            return QDBusConnection(QStringLiteral("zephtal-no-bus"));
        return QDBusConnection::sessionBus();
    });
}

bool CDBusNoticeSink::Attach() {
    if (m_bus)
        return m_bus->isConnected();
    m_bus = m_connect();
    if (!m_bus->isConnected())
        return false;
    // Only the service's owner can click our notices: the bus matches the sender against the
    // name's current owner.
    m_bus->connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                   SLOT(OnActionInvoked(uint, QString)));
    m_bus->connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                   SLOT(OnClosed(uint, uint)));
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(Call("GetCapabilities")), this);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            const QDBusPendingReply<QStringList> reply = *call;
            m_markup = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
            for (const Pending& notice : std::exchange(m_waiting, {}))
                Send(notice);
            call->deleteLater();
        });
    return true;
}

void CDBusNoticeSink::Show(const QString& title, const QString& body,
                           std::function<void()> clicked) {
    if (!Attach())
        return;
    if (!m_markup) {
        if (m_waiting.size() < kMaxWaiting)
            m_waiting.push_back({title, body, std::move(clicked)});
        return;
    }
    Send({title, body, std::move(clicked)});
}

void CDBusNoticeSink::Send(const Pending& notice) {
    QDBusMessage call = Call("Notify");
    // A server that reads markup would take a nick's "<b>" as its own; one that does not shows
    // the text as it is. Some services read markup in the title too (a private conversation's
    // title is the nick), and an escaped title reads the same on those that do not.
    const QString title = *m_markup ? notice.title.toHtmlEscaped() : notice.title;
    const QString body = *m_markup ? notice.body.toHtmlEscaped() : notice.body;
    const QVariantMap hints{{QStringLiteral("category"), QStringLiteral("im.received")},
                            {QStringLiteral("desktop-entry"), QStringLiteral("zephtal")}};
    call << QStringLiteral("Zephtal") << uint(0) << QStringLiteral("zephtal") << title << body
         << QStringList{QStringLiteral("default"), QStringLiteral("開く")} << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this, clicked = notice.clicked](QDBusPendingCallWatcher* done) {
                         const QDBusPendingReply<uint> reply = *done;
                         if (!reply.isError())
                             Remember(reply.value(), clicked);
                         done->deleteLater();
                     });
}

void CDBusNoticeSink::Remember(uint id, std::function<void()> clicked) {
    if (m_clicks.insert_or_assign(id, std::move(clicked)).second)
        m_clickOrder.push_back(id);
    while (m_clickOrder.size() > kMaxOpenNotices) {
        m_clicks.erase(m_clickOrder.front());
        m_clickOrder.pop_front();
    }
}

void CDBusNoticeSink::OnActionInvoked(uint id, const QString& action) {
    if (action != QLatin1String("default"))
        return;
    const auto found = m_clicks.find(id);
    if (found == m_clicks.end())
        return;
    // Copied out first: the handler may show the window, which may close the notice.
    const std::function<void()> clicked = found->second;
    if (clicked)
        clicked();
}

void CDBusNoticeSink::OnClosed(uint id, uint /*reason*/) {
    if (m_clicks.erase(id) == 0)
        return;
    m_clickOrder.erase(std::find(m_clickOrder.begin(), m_clickOrder.end(), id));
}
