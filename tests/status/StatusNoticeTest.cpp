/*
 * Checks when a status change is told to the user, at two levels. noticeForChange is given the
 * status before and after and decides from that pair, while NoticeGate is fed one finished cycle
 * after another and also weighs what it has already told and how long ago the status left it.
 * Times are passed in as plain values, so no test has to wait.
 */
#include "tray/StatusNotice.h"

#include <gtest/gtest.h>
#include <vector>

using namespace quelvane;

namespace {

const QString Caption = QStringLiteral("Переводы: касса №2");
const QString Reason = QStringLiteral("no such table: transfers");

struct Change
{
    StatusImage before;
    StatusImage now;
    const char* body; // nullptr: no notification
};

} // namespace

TEST(StatusNotice, OnlyTransfersAppearingAndTheCheckStartingToFailAreTold)
{
    // Every row is called with the same count of 3 and the same reason, so the body shows which of
    // them was used: the count for yellow, the reason for red.
    const Change changes[] = {
        {GreenStatus, YellowStatus, "Переводов к отправке: 3"},
        {GreenStatus, RedStatus, "no such table: transfers"},
        {YellowStatus, RedStatus, "no such table: transfers"},
        // Staying the same, getting better, and yellow after red (the failure ended) stay quiet.
        {GreenStatus, GreenStatus, nullptr},
        {YellowStatus, YellowStatus, nullptr},
        {RedStatus, RedStatus, nullptr},
        {YellowStatus, GreenStatus, nullptr},
        {RedStatus, GreenStatus, nullptr},
        {RedStatus, YellowStatus, nullptr},
    };
    for (const Change& c : changes) {
        const auto notice = noticeForChange(c.before, c.now, Caption, 3, Reason);
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.now);
        ASSERT_EQ(notice.has_value(), c.body != nullptr);
        if (notice) {
            EXPECT_EQ(notice->title, Caption);
            EXPECT_EQ(notice->body, QString::fromUtf8(c.body));
        }
    }
}

// Cycles in order, each with its status and when it ended; which of them raise the bubble.
TEST(NoticeGate, AStatusThatFlipsBackWithinOnePeriodRaisesNoSecondBubble)
{
    using namespace std::chrono_literals;
    struct Cycle
    {
        StatusImage status;
        // An offset from the start of the case, not from the previous cycle.
        std::chrono::milliseconds at;
        bool raises;
    };
    struct Case
    {
        const char* name;
        std::chrono::milliseconds period;
        std::vector<Cycle> cycles;
    };
    const StatusImage G = GreenStatus, Y = YellowStatus, R = RedStatus;
    // One cycle away never brings a second bubble here, even with a period of zero. Two cycles
    // away do so only if enough time passes: with a period of 2000 ms, green at 2000 and 2500
    // keeps yellow at 4000 quiet, while green at 2000 and 4000 lets yellow at 6000 raise one. A
    // first cycle that is already yellow or red raises its bubble at once.
    const Case cases[] = {
        {"away for one cycle",
         2000ms,
         {{G, 0ms, false}, {Y, 2000ms, true}, {G, 4000ms, false}, {Y, 6000ms, false}}},
        // A Retry meanwhile makes two cycles within the period.
        {"away twice within the period",
         2000ms,
         {{Y, 0ms, true}, {G, 2000ms, false}, {G, 2500ms, false}, {Y, 4000ms, false}}},
        {"away for two periods",
         2000ms,
         {{Y, 0ms, true}, {G, 2000ms, false}, {G, 4000ms, false}, {Y, 6000ms, true}}},
        {"red flickering back",
         1000ms,
         {{R, 0ms, true},
          {G, 1000ms, false},
          {R, 2000ms, false},
          {G, 3000ms, false},
          {G, 4000ms, false},
          {R, 5000ms, true}}},
        // The bubble tells red now: yellow coming back is a change it does not tell.
        {"back to what an older bubble told",
         1000ms,
         {{Y, 0ms, true}, {R, 1000ms, true}, {G, 2000ms, false}, {Y, 3000ms, true}}},
        {"no period: only the cycle count",
         0ms,
         {{Y, 0ms, true},
          {G, 10ms, false},
          {Y, 20ms, false},
          {G, 30ms, false},
          {G, 40ms, false},
          {Y, 50ms, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The gate remembers earlier cycles, so each case needs a new one, and its period is set
        // before the first cycle is reported.
        NoticeGate gate;
        gate.setPeriod(c.period);
        const NoticeGate::Clock::time_point start{};
        for (std::size_t i = 0; i < c.cycles.size(); ++i) {
            const Cycle& cycle = c.cycles[i];
            const auto notice = gate.cycleEnded(cycle.status, start + cycle.at, Caption, 2, Reason);
            EXPECT_EQ(notice.has_value(), cycle.raises) << "cycle " << i;
            if (notice) {
                EXPECT_EQ(notice->status, cycle.status);
            }
        }
    }
}
