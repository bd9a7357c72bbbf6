// The signals that ask a program to end (SIGTERM when the desktop session ends, SIGINT from Ctrl+C,
// SIGHUP when the terminal goes away), turned into a call on the UI thread, so the program can
// close its window the normal way instead of dying with its settings unsaved and its logs
// unflushed.
//
// The handler only writes the signal's number into a pipe, which is all a handler may safely do;
// a socket notifier on the other end makes the call from the event loop. The default action comes
// back as the handler is entered (SA_RESETHAND): a second signal of the same kind ends the program
// at once, should the clean way ever hang. A signal that was ignored when the program started
// (nohup, a shell's background job) stays ignored. One instance at a time; it restores the previous
// handlers when it goes.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <signal.h>

class QSocketNotifier;

class CTerminationSignals {
public:
    using Callback = std::function<void(int signalNumber)>;

    CTerminationSignals(const std::vector<int>& signalNumbers, Callback callback);
    ~CTerminationSignals();
    CTerminationSignals(const CTerminationSignals&) = delete;
    CTerminationSignals& operator=(const CTerminationSignals&) = delete;

    // False when the pipe or a handler could not be set up; the signals then keep their
    // previous actions.
    bool IsActive() const { return m_notifier != nullptr; }

private:
    void OnReadable();
    void Restore();

    Callback m_callback;
    int m_readFd = -1;
    int m_writeFd = -1;
    std::vector<std::pair<int, struct sigaction>> m_previous;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
