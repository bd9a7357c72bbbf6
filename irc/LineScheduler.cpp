/*
 * Feeds queued wire lines to the attached transport: urgent lines first and unpaced, normal lines
 * in order under a token bucket refilled from the clock. Enqueue and the transport's drain both
 * run Pump, which hands lines over only while the transport holds nothing unwritten. When the
 * bucket is empty, Pump arms the single-shot timer for when the next token is due. Attach must
 * come before Enqueue; Detach flushes whatever urgent lines the transport still takes and drops
 * the rest.
 */
#include "irc/LineScheduler.h"

#include <algorithm>
#include <chrono>

namespace {

// Milliseconds on the steady clock, which is not moved by wall-clock changes; the default whenever
// no clock is given.
std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CLineScheduler::CLineScheduler(Clock clock) : m_clock(clock ? std::move(clock) : Clock(SteadyMs)) {
    m_timer.setSingleShot(true);
    // The timer only restarts Pump, and Pump stops and rearms it itself, so at most one wake-up is
    // ever pending.
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Pump(); });
}

void CLineScheduler::SetPacing(Pacing pacing) {
    // A burst below 1 would leave the bucket unable to hold a line, and a negative interval would
    // run Refill backwards, so both are clamped.
    pacing.burst = std::max(pacing.burst, 1);
    pacing.intervalMs = std::max(pacing.intervalMs, 0);
    m_pacing = pacing;
    // Lowering the burst trims tokens already saved, so it takes effect at once; raising it adds
    // none.
    m_tokens = std::min(m_tokens, m_pacing.burst);
}

void CLineScheduler::SetClock(Clock clock) {
    m_clock = clock ? std::move(clock) : Clock(SteadyMs);
    // The new clock's zero may be anywhere, so the refill reference is restarted on it rather than
    // compared with a time from the old one.
    m_refilledAt = m_clock();
}

void CLineScheduler::Attach(IIrcTransport* transport) {
    // Detaching first keeps lines meant for an earlier transport from reaching this one.
    Detach();
    m_transport = transport;
    m_tokens = m_pacing.burst;
    m_refilledAt = m_clock();
}

std::size_t CLineScheduler::Detach() {
    m_timer.stop();
    // The first refusal stops the loop; urgent lines still waiting are then cleared with the rest.
    if (m_transport)
        while (!m_urgent.empty() && m_transport->Send(m_urgent.front()) >= 0)
            m_urgent.pop_front();
    // Only normal lines are counted as lost; urgent ones the transport refused are not.
    const std::size_t lost = m_normal.size();
    m_urgent.clear();
    m_normal.clear();
    m_normalBytes = 0;
    m_transport = nullptr;
    return lost;
}

bool CLineScheduler::Enqueue(std::string line, Priority priority) {
    if (!m_transport)
        return false;
    if (priority == Priority::Urgent) {
        if (m_urgent.size() >= kMaxUrgentLines)
            return false;
        m_urgent.push_back(std::move(line));
    } else {
        // Normal lines are bounded by count and by bytes: with 2,097,000 bytes waiting, a 600-byte
        // line is refused because the sum passes kMaxBytes (2,097,152). Urgent lines are bounded
        // by count only.
        if (m_normal.size() >= kMaxLines || m_normalBytes + line.size() > kMaxBytes)
            return false;
        m_normalBytes += line.size();
        m_normal.push_back(std::move(line));
    }
    // With a full bucket and an idle transport, the line is handed over before Enqueue returns.
    Pump();
    return true;
}

void CLineScheduler::Refill() {
    const std::int64_t now = m_clock();
    if (m_pacing.intervalMs == 0 || now < m_refilledAt) {
        // No pacing asked for, or a clock that went back: the bucket is simply full again.
        m_tokens = m_pacing.burst;
        m_refilledAt = now;
        return;
    }
    // Only whole intervals count: with intervalMs 2000 and 4500 ms since m_refilledAt, gained is
    // 2.
    const std::int64_t gained = (now - m_refilledAt) / m_pacing.intervalMs;
    if (gained <= 0)
        return;
    // A full bucket restarts the reference at now, since time spent full earns nothing. Otherwise
    // the reference advances by exactly the intervals credited, 4000 ms in the example, so the
    // leftover 500 ms still counts.
    if (m_tokens + gained >= m_pacing.burst) {
        m_tokens = m_pacing.burst;
        m_refilledAt = now;
    } else {
        // The part of an interval already waited counts towards the next line.
        m_tokens += int(gained);
        m_refilledAt += gained * m_pacing.intervalMs;
    }
}

// One line to the transport; false when it cannot take it now.
bool CLineScheduler::HandOver(std::deque<std::string>& queue) {
    // A refused line stays at the front and is tried first on the next Pump.
    if (m_transport->Send(queue.front()) < 0)
        return false;
    // Only the normal queue keeps a byte count.
    if (&queue == &m_normal)
        m_normalBytes -= queue.front().size();
    queue.pop_front();
    return true;
}

void CLineScheduler::Pump() {
    m_timer.stop();
    if (!m_transport)
        return;
    Refill();
    // A transport still writing takes nothing more: what comes next may have to go first.
    while (m_transport && m_transport->QueuedBytes() == 0) {
        if (!m_urgent.empty()) {
            if (!HandOver(m_urgent))
                return;
            continue;
        }
        // Urgent lines above never spend tokens; normal lines stop here once the bucket is empty.
        if (m_normal.empty() || m_tokens == 0)
            break;
        if (!HandOver(m_normal))
            return;
        // Without pacing no token is spent, and Refill keeps the bucket full, so normal lines flow
        // until the queue empties.
        if (m_pacing.intervalMs > 0)
            --m_tokens;
    }
    // The timer is armed only when lines wait for tokens. While the transport still holds bytes,
    // the drain event calls Pump instead.
    if (m_transport && m_transport->QueuedBytes() == 0 && !m_normal.empty() &&
        m_pacing.intervalMs > 0) {
        const std::int64_t waited = m_clock() - m_refilledAt;
        // The delay is what remains of the current interval. With intervalMs 2000 and 500 ms
        // already waited, it is 1500. It is clamped to at least 1 ms so a due token never arms a
        // zero timer.
        m_timer.start(
            int(std::clamp<std::int64_t>(m_pacing.intervalMs - waited, 1, m_pacing.intervalMs)));
    }
}
