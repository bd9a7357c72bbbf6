// Whether the user's session bus is there, and keeping libdbus from launching one at start-up.
// Asked for the session bus while the environment names none and the per-user socket is missing,
// libdbus forks the program to run dbus-launch, which starts a bus of its own where it can: tens
// of milliseconds of a start, for a bus that holds none of the desktop's services.
#pragma once

namespace zephtal {

// The environment names the session bus, or the per-user socket ($XDG_RUNTIME_DIR/bus) is there.
bool SessionBusRunning();

// While it lives, a program without a session bus has "disabled:" for the bus address, so that
// whatever asks for the bus meanwhile is told at once that there is none. The address is taken
// away again at its end, so programs started later see the environment as it was; libdbus keeps
// the address it read first for the whole run, so Qt's D-Bus module never launches a bus later
// either, as the notice sink never asks for one. A bus that is running is left alone.
class CNoBusLaunch {
public:
    CNoBusLaunch();
    ~CNoBusLaunch();
    CNoBusLaunch(const CNoBusLaunch&) = delete;
    CNoBusLaunch& operator=(const CNoBusLaunch&) = delete;

    bool Active() const { return m_active; }

private:
    bool m_active = false;
};

} // namespace zephtal
