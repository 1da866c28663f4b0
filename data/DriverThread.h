#pragma once

#include "data/Database.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <QString>

namespace quelvane {

// Calls into a database driver that may never come back (a frozen server, a network that drops
// everything), run so that the caller's wait is bounded and what the driver keeps stays valid:
// each call runs on a thread of its own and, past its deadline and a cancel, is left to the driver
// with whatever it holds. A data link has at most one such abandoned call at a time.

using DriverClock = std::chrono::steady_clock;

// Past the deadline, a driver that keeps the time itself has this long to end the work its own way.
constexpr std::chrono::seconds DriverMargin{1};
// After a cancel, this long for the driver to give the work back before it is abandoned.
constexpr std::chrono::seconds CancelGrace{2};
// How long a call waits for an abandoned call of its data link to come back before it is refused:
// enough for one that a server just woken up answers at once.
constexpr std::chrono::seconds LaneGrace{2};

// Where work on a driver's thread can be cancelled from another: the engine publishes the cancel
// while the handle it needs lives and withdraws it before freeing that handle.
class CancelPoint
{
public:
    void publish(std::function<void()> cancel);
    // Waits for a cancel under way; none runs afterwards.
    void withdraw();
    // Runs the published cancel, if any, with its handle kept alive meanwhile.
    void cancel();

private:
    std::mutex m_mutex;
    std::function<void()> m_cancel;
};

enum class CallEnd
{
    Finished,  // came back by the deadline
    Cancelled, // came back after the cancel at the deadline
    Abandoned, // did not come back: left to the driver, holding the lane
};

// One call into the driver: a login, a command, a question about the connection.
struct DriverTask
{
    // Runs on the call's thread in the C locale, so that the driver's conversions do not follow the
    // process's. It may outlive the caller: whatever it uses, it holds by value or shared.
    std::function<void()> work;
    // Where the work is cancelled at the deadline; null when it cannot be.
    std::shared_ptr<CancelPoint> cancel;
    // When the caller stops waiting; time_point::max() waits for ever.
    DriverClock::time_point deadline = DriverClock::time_point::max();
    // Asked at the deadline: true when the driver keeps the time itself and gets DriverMargin more.
    std::function<bool()> driverKeepsTime;
    // Names the call in the text that refuses a later one while this one is abandoned ("command").
    QString what;
};

// The calls into the driver for one data link. A call abandoned to the driver keeps the lane until
// the driver gives it back; until then a new call is refused, so that a server that never answers
// costs one thread and one socket, not one more per cycle.
class DriverLane
{
public:
    // Owned by the query of a data link and shared with every connection it makes from it, and with
    // their abandoned calls; never a process-wide registry, which the window's module (linking its
    // own copy of this library) would hold a second time.
    DriverLane() = default;
    DriverLane(const DriverLane&) = delete;
    DriverLane& operator=(const DriverLane&) = delete;

    // Whether an abandoned call is still inside the driver.
    bool holdsAbandonedCall() const;

private:
    friend class DriverTaskRun;
    friend CallEnd runDriverTask(const std::shared_ptr<DriverLane>& lane, DriverTask task);
    // Waits up to LaneGrace for abandoned calls to come back; throws Error when one has not.
    void enter() const;
    // Under m_mutex.
    void abandoned(const QString& what);
    void cameBack();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    int m_abandoned = 0;
    QString m_what;
    DriverClock::time_point m_since;
};

// Runs the task on the lane. Throws Error without starting it while an earlier call of the lane
// is abandoned and does not come back within LaneGrace, or when no thread can be started.
CallEnd runDriverTask(const std::shared_ptr<DriverLane>& lane, DriverTask task);

// Hands rows on to the caller's sink until the caller closes it: an abandoned call's thread may
// fetch on after its caller, and the sink, have gone.
class GatedSink final : public RowSink
{
public:
    explicit GatedSink(RowSink& inner) : m_inner(inner) {}

    void start(const RecordSet& fields) override;
    void row(const RecordSet& record) override;
    void close();

private:
    std::mutex m_mutex;
    RowSink& m_inner;
    bool m_open = true;
};

} // namespace quelvane
