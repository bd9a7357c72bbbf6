#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe's writing end, for the handler; -1 when no instance is there.
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads it without a lock");

extern "C" void OnTerminationSignal(int signalNumber) {
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request to end; the byte can be dropped.
    [[maybe_unused]] const ssize_t written = write(g_writeFd.load(), &number, 1);
    errno = savedErrno;
}

} // namespace

CTerminationSignals::CTerminationSignals(const std::vector<int>& signalNumbers, Callback callback)
    : m_callback(std::move(callback)) {
    int fds[2];
    if (g_writeFd.load() != -1 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readFd = fds[0];
    m_writeFd = fds[1];
    g_writeFd.store(m_writeFd);

    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // The default action comes back as the handler is entered: a second signal ends the program.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int number : signalNumbers) {
        struct sigaction previous {};
        if (sigaction(number, nullptr, &previous) != 0) {
            Restore();
            return;
        }
        // An ignored signal stays ignored: "nohup zephtal &" is to outlive its terminal, and a
        // shell starts background programs with SIGINT ignored.
        if (previous.sa_handler == SIG_IGN)
            continue;
        if (sigaction(number, &action, nullptr) != 0) {
            Restore();
            return;
        }
        m_previous.emplace_back(number, previous);
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_readFd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { OnReadable(); });
}

CTerminationSignals::~CTerminationSignals() { Restore(); }

void CTerminationSignals::Restore() {
    for (const auto& [number, previous] : m_previous)
        sigaction(number, &previous, nullptr);
    m_previous.clear();
    m_notifier.reset();
    if (m_writeFd != -1) {
        g_writeFd.store(-1);
        close(m_writeFd);
        close(m_readFd);
    }
    m_readFd = m_writeFd = -1;
}

void CTerminationSignals::OnReadable() {
    unsigned char numbers[16];
    const ssize_t count = read(m_readFd, numbers, sizeof numbers);
    for (ssize_t i = 0; i < count; ++i)
        if (m_callback)
            m_callback(numbers[i]);
}
