// Notices over a real D-Bus session bus that the test starts (dbus-daemon, its own configuration,
// a socket in a temporary folder), with a stand-in notification service owning the well-known
// name on a connection of its own: what a notice asks the service, and which clicks count.
#include "app/DBusNoticeSink.h"

#include "support/EventLoop.h"
#include "support/SessionBus.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using testsupport::RunFor;
using testsupport::WaitUntil;

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// The notification service's side: answers GetCapabilities and Notify, and keeps each Notify.
class FakeNotificationService final : public QDBusVirtualObject {
public:
    struct Notice {
        QString app, icon, summary, body;
        uint replaces = 99;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariant::fromValue(capabilities)));
            return true;
        }
        if (message.member() != QLatin1String("Notify") || message.arguments().size() != 8)
            return false;
        const QVariantList a = message.arguments();
        notices.push_back({a[0].toString(), a[2].toString(), a[3].toString(), a[4].toString(),
                           a[1].toUInt(), a[5].toStringList(), qdbus_cast<QVariantMap>(a[6]),
                           a[7].toInt()});
        connection.send(message.createReply(QVariant::fromValue(uint(100 + notices.size()))));
        return true;
    }

    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    std::vector<Notice> notices;
};

class DBusNotices : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not available here";
        const std::string failure = bus.Start();
        ASSERT_TRUE(failure.empty()) << failure;
        service = QDBusConnection::connectToBus(bus.address, QStringLiteral("notice-service"));
        ASSERT_TRUE(service.isConnected());
        sink = std::make_unique<CDBusNoticeSink>([this] {
            return QDBusConnection::connectToBus(bus.address, QStringLiteral("zephtal"));
        });
    }
    void TearDown() override {
        sink.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("zephtal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notice-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    }
    void ServeNotifications() {
        ASSERT_TRUE(service.registerService(kService));
        ASSERT_TRUE(service.registerVirtualObject(kPath, &fake));
    }
    // A signal of the notification interface, sent from `from`.
    static void Signal(QDBusConnection& from, const char* name, const QVariantList& args) {
        QDBusMessage signal =
            QDBusMessage::createSignal(kPath, kService, QString::fromLatin1(name));
        signal.setArguments(args);
        ASSERT_TRUE(from.send(signal));
    }
    // Shows one notice and waits until the service answered with its number.
    uint ShowOne(const QString& body, std::function<void()> clicked) {
        const std::size_t before = sink->OpenNotices();
        sink->Show(QStringLiteral("#部屋"), body, std::move(clicked));
        EXPECT_TRUE(WaitUntil([&] { return sink->OpenNotices() > before; }));
        return uint(100 + fake.notices.size());
    }

    testsupport::TestSessionBus bus;
    QDBusConnection service{QString()};
    FakeNotificationService fake;
    std::unique_ptr<CDBusNoticeSink> sink;
};

TEST_F(DBusNotices, ANoticeAsksTheServiceWithTheConversationAndTheLine) {
    struct Case {
        const char* name;
        bool markup;
        QString title;
        QString body;
        QString sentTitle;
        QString sent;
    };
    const Case cases[] = {
        {"plain text service", false, QStringLiteral("<b>&太郎"), QStringLiteral("太郎 >a<b>&c"),
         QStringLiteral("<b>&太郎"), QStringLiteral("太郎 >a<b>&c")},
        {"markup service: the nick's text cannot become markup", true, QStringLiteral("<b>&太郎"),
         QStringLiteral("太郎 >a<b>&c"), QStringLiteral("&lt;b&gt;&amp;太郎"),
         QStringLiteral("太郎 &gt;a&lt;b&gt;&amp;c")},
    };
    ASSERT_NO_FATAL_FAILURE(ServeNotifications());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.notices.clear();
        if (c.markup)
            fake.capabilities << QStringLiteral("body-markup");
        // A new sink asks the capabilities again.
        sink.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("zephtal"));
        sink = std::make_unique<CDBusNoticeSink>([this] {
            return QDBusConnection::connectToBus(bus.address, QStringLiteral("zephtal"));
        });
        sink->Show(c.title, c.body, [] {});
        ASSERT_TRUE(WaitUntil([&] { return fake.notices.size() == 1; }));
        const FakeNotificationService::Notice& n = fake.notices[0];
        EXPECT_EQ(n.app, QStringLiteral("Zephtal"));
        EXPECT_EQ(n.replaces, 0U);
        EXPECT_EQ(n.icon, QStringLiteral("zephtal"));
        EXPECT_EQ(n.summary, c.sentTitle);
        EXPECT_EQ(n.body, c.sent);
        EXPECT_EQ(n.actions, (QStringList{QStringLiteral("default"), QStringLiteral("開く")}));
        EXPECT_EQ(n.hints.value(QStringLiteral("category")).toString(),
                  QStringLiteral("im.received"));
        EXPECT_EQ(n.hints.value(QStringLiteral("desktop-entry")).toString(),
                  QStringLiteral("zephtal"));
        EXPECT_EQ(n.timeout, -1);
        EXPECT_TRUE(WaitUntil([&] { return sink->OpenNotices() == 1; }));
    }
}

TEST_F(DBusNotices, OnlyTheServiceClickingOneOfOurOpenNoticesCounts) {
    ASSERT_NO_FATAL_FAILURE(ServeNotifications());
    int firstClicks = 0, secondClicks = 0;
    const uint first = ShowOne(QStringLiteral("一"), [&] { ++firstClicks; });
    const uint second = ShowOne(QStringLiteral("二"), [&] { ++secondClicks; });
    ASSERT_NE(first, second);

    Signal(service, "ActionInvoked", {first, QStringLiteral("default")});
    ASSERT_TRUE(WaitUntil([&] { return firstClicks == 1; }));
    EXPECT_EQ(secondClicks, 0);

    // Not the default action, not our notice, not the service: nothing.
    Signal(service, "ActionInvoked", {second, QStringLiteral("dismiss")});
    Signal(service, "ActionInvoked", {uint(7), QStringLiteral("default")});
    QDBusConnection impostor =
        QDBusConnection::connectToBus(bus.address, QStringLiteral("impostor"));
    ASSERT_TRUE(impostor.isConnected());
    Signal(impostor, "ActionInvoked", {second, QStringLiteral("default")});
    // A closed notice is forgotten; a click the service still reports for it does nothing.
    Signal(service, "NotificationClosed", {first, uint(2)});
    Signal(service, "ActionInvoked", {first, QStringLiteral("default")});
    // The service's signals arrive in order: once this one is in, the ones above were too.
    Signal(service, "ActionInvoked", {second, QStringLiteral("default")});
    ASSERT_TRUE(WaitUntil([&] { return secondClicks == 1; }));
    RunFor(100);
    EXPECT_EQ(firstClicks, 1);
    EXPECT_EQ(secondClicks, 1);
    EXPECT_EQ(sink->OpenNotices(), 1U);

    // However many notices stay open, only the newest few are remembered.
    for (int i = 0; i < 40; ++i)
        sink->Show(QStringLiteral("#部屋"), QStringLiteral("%1").arg(i), [] {});
    ASSERT_TRUE(WaitUntil([&] { return fake.notices.size() == 42; }));
    RunFor(100);
    EXPECT_EQ(sink->OpenNotices(), 32U);
}

TEST_F(DBusNotices, NoServiceOrNoBusMeansNoNoticeAndNoWait) {
    // The bus runs, nobody owns the name: the call fails quietly.
    sink->Show(QStringLiteral("#部屋"), QStringLiteral("誰もいない"), [] {});
    RunFor(300);
    EXPECT_EQ(sink->OpenNotices(), 0U);

    // No bus at all.
    CDBusNoticeSink none([] { return QDBusConnection(QStringLiteral("never-connected")); });
    none.Show(QStringLiteral("#部屋"), QStringLiteral("届かない"), [] {});
    EXPECT_EQ(none.OpenNotices(), 0U);
}

} // namespace
