/*
 * Lets an offered line through to the sink only when neither limit refuses it: the conversation's
 * last send time in m_lastShown, and the oldest of the last kBurst send times in m_recent, both
 * read from the clock. A refused offer records nothing. A passing one is stamped in both before it
 * is shown, and its click reports the conversation's name to the handler set at click time.
 */
#include "app/DesktopNotices.h"

#include <QElapsedTimer>

namespace {

constexpr qsizetype kPruneAbove = 64;

qint64 MonotonicMs() {
    static QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

} // namespace

CDesktopNotices::CDesktopNotices(std::unique_ptr<INoticeSink> sink, Clock clock)
    : m_sink(std::move(sink)), m_clock(clock ? std::move(clock) : Clock(&MonotonicMs)) {}

bool CDesktopNotices::Offer(const QString& conversation, const QString& line,
                            const QString& network) {
    if (!m_sink)
        return false;
    const qint64 now = m_clock();
    const auto last = m_lastShown.constFind(conversation);
    if (last != m_lastShown.cend() && now - *last < kQuietMs)
        return false;
    // With four stored times of 0, 1000, 2000 and 3000, an offer at 4000 is refused; one at 5000
    // drops 0 and passes.
    if (m_recent.size() >= std::size_t(kBurst)) {
        if (now - m_recent.front() < kQuietMs)
            return false;
        m_recent.pop_front();
    }
    m_recent.push_back(now);
    if (m_lastShown.size() > kPruneAbove)
        m_lastShown.removeIf([now](const auto& entry) { return now - entry.value() >= kQuietMs; });
    m_lastShown.insert(conversation, now);
    const QString title =
        network.isEmpty() ? conversation : QStringLiteral("%1 (%2)").arg(conversation, network);
    m_sink->Show(title, line, [this, conversation] {
        if (m_onClick)
            m_onClick(conversation);
    });
    return true;
}
