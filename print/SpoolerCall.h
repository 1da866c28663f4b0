#pragma once

#include "platform/Error.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <QString>

namespace quelvane {

// How long a print waits for any one answer of the spooler before it gives up and says so.
inline constexpr std::chrono::seconds SpoolerDeadline{20};

// What the thread of one print and the GUI thread share: whether the print now waits on the
// spooler and until when, and whether it has been given up.
class SpoolerWatch
{
public:
    using Clock = std::chrono::steady_clock;

    explicit SpoolerWatch(std::chrono::milliseconds deadline = SpoolerDeadline);
    SpoolerWatch(const SpoolerWatch&) = delete;
    SpoolerWatch& operator=(const SpoolerWatch&) = delete;

    // One call that waits on the spooler, for the deadline or a budget of its own; none is begun
    // once the print has been given up (it throws).
    class Wait
    {
    public:
        explicit Wait(SpoolerWatch& watch) : Wait(watch, watch.deadline()) {}
        Wait(SpoolerWatch& watch, std::chrono::milliseconds budget);
        ~Wait();
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;

    private:
        SpoolerWatch& m_watch;
        Clock::rep m_previous;
    };

    // Asked over and over while a call waits: true once the print has been given up or the wait
    // has run past its budget (which is then remembered as the print's failure).
    bool givesUp();
    bool timedOut() const { return m_timedOut.load(); }
    void cancel() { m_cancelled.store(true); }
    bool cancelled() const { return m_cancelled.load(); }
    // Whether the print has waited past its budget and `grace` more: caught in a call that does not
    // give up by itself.
    bool overdue(std::chrono::milliseconds grace) const;
    std::chrono::milliseconds deadline() const { return m_deadline; }

    // The spooler and the printer the print talks to, for the operator's message.
    void describe(const QString& server, const QString& printer);
    // The failure of a spooler that let a wait run past its deadline.
    Error silence() const;

private:
    const std::chrono::milliseconds m_deadline;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_timedOut{false};
    // When the budget of the current wait ends (clock ticks); 0 while the print waits on nothing.
    std::atomic<Clock::rep> m_waitEnds{0};
    mutable std::mutex m_mutex;
    QString m_server;
    QString m_printer;
};

// The operator's text for a spooler that cannot be reached or does not answer; the printer is
// named where one has been chosen.
Error spoolerDoesNotAnswer(const QString& server, const QString& printer, const QString& reason);

// How a work run off the GUI thread came to its end.
enum class CallEnd
{
    // It ended; what it threw is in `error`.
    Ended,
    // The application ends: the work has been given up and is left to end on its own.
    ApplicationEnds
};

// Runs `work` on a thread of its own while the GUI thread goes on handling events (timer ticks,
// clicks, the tray), until it ends or the application does. When the work is caught in a wait
// past its deadline, it is given up and the spooler's silence is thrown. Whatever `work` uses must
// be its own (captured by value): a given-up work may still run for a while.
//
// While a given-up work is still caught in the spooler, another one is not started: the silence
// is thrown at once, so that a frozen spooler holds one thread at most.
CallEnd runOffGuiThread(std::function<void(SpoolerWatch&)> work, std::exception_ptr& error);

// Gives up every print still under way and waits up to `bound` for their threads to end; part of
// the exit sequence, so that the program does not wait on a frozen spooler.
void windDownSpoolerCalls(std::chrono::milliseconds bound);

} // namespace quelvane
