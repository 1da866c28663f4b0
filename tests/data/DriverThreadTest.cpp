#include "data/DriverThread.h"

#include "platform/Error.h"

#include <clocale>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <QElapsedTimer>

using namespace quelvane;

// The driver here is a fake, named so: work that blocks until the test lets it go stands for a
// driver waiting on a server that does not answer.

namespace {

class Gate
{
public:
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A lane of its own for each test, as each query of a data link has.
std::shared_ptr<DriverLane> freshLane()
{
    return std::make_shared<DriverLane>();
}

DriverTask taskUntil(std::function<void()> work, std::chrono::milliseconds timeout)
{
    DriverTask task;
    task.work = std::move(work);
    task.deadline = DriverClock::now() + timeout;
    task.what = QStringLiteral("command");
    return task;
}

// Whatever the work holds, released when the work lets it go.
struct Held
{
    std::shared_ptr<int> value = std::make_shared<int>(7);
    std::weak_ptr<int> watch = value;
};

} // namespace

// A work that never comes back is abandoned with what it holds; the lane refuses the next call
// until it comes back, then takes calls again.
TEST(DriverThread, AbandonedWorkKeepsItsStateAndTheLaneUntilItComesBack)
{
    const auto lane = freshLane();
    const auto gate = std::make_shared<Gate>();
    Held held;
    const auto seen = std::make_shared<std::atomic<int>>(0);
    QElapsedTimer clock;
    clock.start();
    const CallEnd end = runDriverTask(lane, taskUntil(
                                                [gate, value = std::move(held.value), seen] {
                                                    gate->pass();
                                                    *seen = *value; // still valid after its caller gave up
                                                },
                                                std::chrono::milliseconds(200)));
    EXPECT_EQ(end, CallEnd::Abandoned);
    EXPECT_GE(clock.elapsed(), 200 + std::chrono::milliseconds(CancelGrace).count() - 50);
    EXPECT_TRUE(lane->holdsAbandonedCall());
    EXPECT_FALSE(held.watch.expired());

    clock.restart();
    try {
        runDriverTask(lane, taskUntil([] {}, std::chrono::seconds(5)));
        ADD_FAILURE() << "a call ran beside the abandoned one";
    } catch (const Error& refused) {
        EXPECT_TRUE(refused.message().contains(QLatin1String("has not given back the command")))
            << refused.message().toStdString();
    }
    EXPECT_GE(clock.elapsed(), std::chrono::milliseconds(LaneGrace).count() - 50);
    // Another data link is not held back.
    EXPECT_EQ(runDriverTask(freshLane(), taskUntil([] {}, std::chrono::seconds(5))), CallEnd::Finished);

    gate->open();
    EXPECT_EQ(runDriverTask(lane, taskUntil([] {}, std::chrono::seconds(5))), CallEnd::Finished);
    EXPECT_EQ(*seen, 7);
    // What the work held is released before the lane takes the next call.
    EXPECT_TRUE(held.watch.expired());
    EXPECT_FALSE(lane->holdsAbandonedCall());
}

// A call refused or run on a held lane must come back the moment the abandoned one does, not at
// the end of the grace.
TEST(DriverThread, AWaitingCallGoesOnAsSoonAsTheAbandonedOneComesBack)
{
    const auto lane = freshLane();
    const auto gate = std::make_shared<Gate>();
    ASSERT_EQ(runDriverTask(lane, taskUntil([gate] { gate->pass(); }, std::chrono::milliseconds(50))),
              CallEnd::Abandoned);
    std::thread releaser([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        gate->open();
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(runDriverTask(lane, taskUntil([] {}, std::chrono::seconds(5))), CallEnd::Finished);
    EXPECT_LT(clock.elapsed(), 1500);
    releaser.join();
}

// At the deadline the cancel runs on its own thread; a work it ends comes back as cancelled, and a
// cancel that itself hangs keeps the lane as an abandoned call does.
TEST(DriverThread, TheCancelAtTheDeadline)
{
    struct Case
    {
        const char* label;
        bool cancelHangs;
        CallEnd expected;
        bool laneHeld;
    };
    for (const Case& c : {Case{"the cancel ends the work", false, CallEnd::Cancelled, false},
                          Case{"the work ends, its cancel hangs", true, CallEnd::Cancelled, true}}) {
        SCOPED_TRACE(c.label);
        const auto lane = freshLane();
        const auto work = std::make_shared<Gate>();
        const auto cancelGate = std::make_shared<Gate>();
        DriverTask task = taskUntil([work] { work->pass(); }, std::chrono::milliseconds(100));
        task.cancel = std::make_shared<CancelPoint>();
        const bool hangs = c.cancelHangs;
        task.cancel->publish([work, cancelGate, hangs] {
            work->open();
            if (hangs)
                cancelGate->pass();
        });
        EXPECT_EQ(runDriverTask(lane, std::move(task)), c.expected);
        EXPECT_EQ(lane->holdsAbandonedCall(), c.laneHeld);
        cancelGate->open();
        EXPECT_EQ(runDriverTask(lane, taskUntil([] {}, std::chrono::seconds(5))), CallEnd::Finished);
    }
}

// A driver that keeps the time itself gets the margin before a cancel; what the work throws reaches
// the caller.
TEST(DriverThread, MarginAndFailure)
{
    const auto lane = freshLane();
    DriverTask own = taskUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); },
                               std::chrono::milliseconds(100));
    own.driverKeepsTime = [] { return true; };
    EXPECT_EQ(runDriverTask(lane, std::move(own)), CallEnd::Finished);

    EXPECT_THROW(runDriverTask(lane, taskUntil([] { throw Error(QStringLiteral("driver failure")); },
                                               std::chrono::seconds(5))),
                 Error);
}

// The driver's conversions do not follow a decimal-comma process locale.
TEST(DriverThread, WorkRunsInTheCLocale)
{
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/services/locales.sh makes it)";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const auto decimalPoint = std::make_shared<std::string>();
    runDriverTask(freshLane(), taskUntil([decimalPoint] { *decimalPoint = std::localeconv()->decimal_point; },
                                         std::chrono::seconds(5)));
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(*decimalPoint, ".");
}
