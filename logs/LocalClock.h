// The local time lines are stamped with, read cheaply. glibc looks at /etc/localtime on every
// local-time call when TZ is unset, and Qt's local time goes through it; a flood of lines would
// pay that on each one. Here the offset from UTC is kept and asked again only when the clock
// leaves the quarter hour it was asked for (time zones change their offset only on quarter
// hours), or goes back.
#pragma once

#include <QDateTime>

#include <cstdint>
#include <string>

namespace zephtal {

class CLocalClock {
public:
    // The local time at that instant, as a time with a fixed offset from UTC.
    QDateTime At(std::int64_t msecsSinceEpoch);
    // How often the offset was asked of the C library, for tests.
    int OffsetReads() const { return m_reads; }

private:
    std::int64_t m_from = 0; // the offset holds for seconds in [m_from, m_until)
    std::int64_t m_until = 0;
    int m_offset = 0; // seconds east of UTC
    int m_reads = 0;
};

// The program's clock: the current local time, by one shared CLocalClock.
QDateTime LocalNow();

// The local time of an instant given in milliseconds since the epoch (a time a server sent), by
// a CLocalClock of its own: such times come in any order and would make LocalNow's ask again.
QDateTime LocalAt(std::int64_t msecsSinceEpoch);

// "HH:MM " of the time, as pages and logs stamp their lines.
std::string MinuteStamp(const QDateTime& at);

} // namespace zephtal
