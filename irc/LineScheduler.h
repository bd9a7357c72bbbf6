// Decides which of our lines goes to the transport, and when. The keep-alive lines (the PONG,
// our own PING) go ahead of everything; the rest go in the order given, paced by a token bucket:
// servers of the hybrid and ratbox families, and most networks, kill a client that bursts (a
// paste, the pieces of a long message, a rejoin) with "Excess Flood". The transport below only
// moves bytes; it is handed a line only when it has written everything before, so a line that
// must not wait never stands behind a backlog.
#pragma once

#include "irc/IrcTransport.h"

#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class CLineScheduler {
public:
    enum class Priority { Urgent, Normal };

    // A small burst goes at once after a quiet spell, then one line per interval, as irssi and
    // Quassel pace theirs. ircd-hybrid, the strictest of the servers in the tests, takes a
    // sustained line a second and a burst of five without complaint.
    // An interval of 0 paces nothing: for tests of everything but the pacing.
    struct Pacing {
        int burst = 5;
        int intervalMs = 2000;
    };

    // What may wait, in lines and bytes: a paste of a few thousand lines, not more. Urgent lines
    // have room of their own, so a full queue never shuts out the answer to a PING.
    static constexpr std::size_t kMaxLines = 5000;
    static constexpr std::size_t kMaxBytes = std::size_t{2} * 1024 * 1024;
    static constexpr std::size_t kMaxUrgentLines = 64;

    // Milliseconds from any fixed point: only differences count.
    using Clock = std::function<std::int64_t()>;

    // The steady clock when none is given.
    explicit CLineScheduler(Clock clock = {});
    CLineScheduler(const CLineScheduler&) = delete;
    CLineScheduler& operator=(const CLineScheduler&) = delete;

    void SetPacing(Pacing pacing);
    void SetClock(Clock clock);
    const Pacing& GetPacing() const { return m_pacing; }

    // A new connection's transport: the bucket starts full and the queues empty.
    void Attach(IIrcTransport* transport);
    // Hands the urgent lines still waiting to the transport (a QUIT, a PONG must not be lost to
    // the close that follows) and lets it go: the number of other lines that never went out.
    std::size_t Detach();

    // Takes one wire line (CR LF included); false when there is no transport or the queue is
    // full, so the caller can tell the user the line did not go.
    bool Enqueue(std::string line, Priority priority);
    // The transport has written everything it was given: the next lines may go.
    void OnTransportDrained() { Pump(); }
    // Hands over what the bucket and the transport allow now, and sets the timer for the rest.
    // The timer calls it; tests call it after moving their clock.
    void Pump();

    // Lines handed in but not yet given to the transport.
    std::size_t PendingLines() const { return m_urgent.size() + m_normal.size(); }
    // When Pump is due next, in milliseconds; -1 when nothing waits for the bucket.
    int NextPumpMs() const { return m_timer.isActive() ? m_timer.interval() : -1; }

private:
    void Refill();
    bool HandOver(std::deque<std::string>& queue);

    Clock m_clock;
    Pacing m_pacing;
    IIrcTransport* m_transport = nullptr;
    std::deque<std::string> m_urgent;
    std::deque<std::string> m_normal;
    std::size_t m_normalBytes = 0;
    // Whole lines the bucket allows now, and when it last gained one.
    int m_tokens = 0;
    std::int64_t m_refilledAt = 0;
    QTimer m_timer;
};
