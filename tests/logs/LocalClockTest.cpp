// The cheap local clock against the C library's own local time, across a change of summer time
// and back, with the offset asked again only when the quarter hour changes.
#include "logs/LocalClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets TZ for one test (POSIX rules, so no time zone files are needed) and puts it back.
class ZoneRule {
public:
    explicit ZoneRule(const char* rule) {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", rule, 1);
        tzset();
    }
    ~ZoneRule() {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneRule(const ZoneRule&) = delete;
    ZoneRule& operator=(const ZoneRule&) = delete;

private:
    std::optional<std::string> m_old;
};

// What localtime_r says of the instant, as "yyyy-MM-dd HH:mm:ss".
std::string LibcLocal(std::int64_t seconds) {
    const std::time_t at = std::time_t(seconds);
    std::tm tm{};
    localtime_r(&at, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

std::string Shown(const QDateTime& at) {
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// 2026-03-08 07:00:00 UTC: New York goes from 02:00 EST to 03:00 EDT.
constexpr std::int64_t kSpringForward = 1772953200;

TEST(LocalClock, AgreesWithTheCLibraryAcrossSummerTime) {
    const struct {
        const char* rule;
        std::int64_t seconds;
        int offset;
    } cases[] = {
        {"JST-9", 1797150896, 9 * 3600},
        {"UTC0", 1797150896, 0},
        {"IST-5:30", 1797150896, 5 * 3600 + 1800},
        {"EST5EDT,M3.2.0,M11.1.0", kSpringForward - 1, -5 * 3600},
        {"EST5EDT,M3.2.0,M11.1.0", kSpringForward, -4 * 3600},
        // Before 1970 too.
        {"JST-9", -86400 * 365 - 1, 9 * 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " at " + std::to_string(c.seconds));
        const ZoneRule zone(c.rule);
        zephtal::CLocalClock clock;
        const QDateTime at = clock.At(c.seconds * 1000 + 250);
        EXPECT_EQ(at.offsetFromUtc(), c.offset);
        EXPECT_EQ(Shown(at), LibcLocal(c.seconds));
        EXPECT_EQ(at.toMSecsSinceEpoch(), c.seconds * 1000 + 250);
    }
}

TEST(LocalClock, AsksForTheOffsetOnlyWhenTheQuarterHourChanges) {
    const ZoneRule zone("EST5EDT,M3.2.0,M11.1.0");
    zephtal::CLocalClock clock;
    // A minute of lines before the change of summer time: one read.
    for (std::int64_t s = kSpringForward - 60; s < kSpringForward; ++s)
        EXPECT_EQ(Shown(clock.At(s * 1000)), LibcLocal(s));
    EXPECT_EQ(clock.OffsetReads(), 1);
    // Over the change the offset is asked again, and the clock shows summer time at once.
    EXPECT_EQ(Shown(clock.At(kSpringForward * 1000)), "2026-03-08 03:00:00");
    EXPECT_EQ(clock.OffsetReads(), 2);
    // A clock set back gets the winter offset again.
    EXPECT_EQ(Shown(clock.At((kSpringForward - 1) * 1000)), "2026-03-08 01:59:59");
    EXPECT_EQ(clock.OffsetReads(), 3);
}

TEST(LocalClock, TheProgramClockIsTheLocalTimeNow) {
    const std::int64_t before = QDateTime::currentMSecsSinceEpoch();
    const QDateTime now = zephtal::LocalNow();
    const std::int64_t after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_GE(now.toMSecsSinceEpoch(), before);
    EXPECT_LE(now.toMSecsSinceEpoch(), after);
    EXPECT_EQ(Shown(now), LibcLocal(now.toMSecsSinceEpoch() / 1000));
}

} // namespace
