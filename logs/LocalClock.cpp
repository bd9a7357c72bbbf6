#include "logs/LocalClock.h"

#include <ctime>

namespace zephtal {

namespace {
constexpr std::int64_t kOffsetSpan = std::int64_t(15) * 60;

// Floor division, so an instant before 1970 falls into the span that holds it.
std::int64_t SpanStart(std::int64_t seconds) {
    std::int64_t q = seconds / kOffsetSpan;
    if (seconds % kOffsetSpan < 0)
        --q;
    return q * kOffsetSpan;
}
} // namespace

QDateTime CLocalClock::At(std::int64_t msecsSinceEpoch) {
    std::int64_t seconds = msecsSinceEpoch / 1000;
    if (msecsSinceEpoch % 1000 < 0)
        --seconds;
    if (seconds < m_from || seconds >= m_until) {
        // tzset picks up a changed TZ or /etc/localtime, once per span rather than per line.
        tzset();
        const std::time_t at = std::time_t(seconds);
        std::tm local{};
        m_offset = localtime_r(&at, &local) ? int(local.tm_gmtoff) : 0;
        m_from = SpanStart(seconds);
        m_until = m_from + kOffsetSpan;
        ++m_reads;
    }
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::OffsetFromUTC, m_offset);
}

QDateTime LocalNow() {
    static CLocalClock clock;
    std::timespec now{};
    std::timespec_get(&now, TIME_UTC);
    return clock.At(std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

QDateTime LocalAt(std::int64_t msecsSinceEpoch) {
    static CLocalClock clock;
    return clock.At(msecsSinceEpoch);
}

std::string MinuteStamp(const QDateTime& at) {
    const QTime time = at.time();
    const int hour = time.isValid() ? time.hour() : 0, minute = time.isValid() ? time.minute() : 0;
    return {char('0' + hour / 10),   char('0' + hour % 10),   ':',
            char('0' + minute / 10), char('0' + minute % 10), ' '};
}

} // namespace zephtal
