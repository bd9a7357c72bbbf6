/*
 * Finds a session bus by its address variable or the per-user socket, and while none is found,
 * sets the address to "disabled:" for the guard's lifetime.
 */
#include "app/SessionBus.h"

#include <QFileInfo>
#include <QString>
#include <QtGlobal>

namespace zephtal {

namespace {
constexpr char kAddress[] = "DBUS_SESSION_BUS_ADDRESS";
} // namespace

bool SessionBusRunning() {
    if (!qEnvironmentVariableIsEmpty(kAddress))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

CNoBusLaunch::CNoBusLaunch() : m_active(!SessionBusRunning()) {
    if (m_active)
        qputenv(kAddress, "disabled:");
}

CNoBusLaunch::~CNoBusLaunch() {
    // Only an address this guard set itself is removed, so a bus found at construction keeps its
    // own address.
    if (m_active)
        qunsetenv(kAddress);
}

} // namespace zephtal
