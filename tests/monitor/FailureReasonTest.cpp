#include "monitor/FailureReason.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <vector>

using namespace quelvane;

namespace {

RefreshOutcome report(RefreshOutcome::Kind kind, const char* message = "")
{
    RefreshOutcome outcome;
    outcome.kind = kind;
    outcome.message = QString::fromUtf8(message);
    return outcome;
}

} // namespace

// The reasons of one cycle, each report with the status it set, and the text after the cycle.
TEST(FailureReason, TellsTheRedOfTheLastCycleOnly)
{
    const RegionalFormats formats = test::dottedFormats();
    const QDateTime at(QDate(2027, 3, 4), QTime(5, 6, 7));
    struct Step
    {
        RefreshOutcome outcome;
        StatusImage status;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        QString text;
    };
    const Case cases[] = {
        {"no statement and nothing to run: both tell why",
         {{report(RefreshOutcome::StatementNotLoaded, "query.sql: not found"), RedStatus},
          {report(RefreshOutcome::CycleFailed, "no statement"), RedStatus}},
         QStringLiteral("04.03.2027 05:06:07\nquery.sql: not found\nno statement")},
        {"the previous statement runs after a load failure: nothing to tell",
         {{report(RefreshOutcome::StatementNotLoaded, "query.sql: not found"), RedStatus},
          {report(RefreshOutcome::ResultOpened), YellowStatus}},
         QString()},
        {"opened, then a value fails",
         {{report(RefreshOutcome::ResultOpened), GreenStatus},
          {report(RefreshOutcome::CycleFailed, "bad value"), RedStatus}},
         QStringLiteral("04.03.2027 05:06:07\nbad value")},
    };
    FailureReason reason;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's messages do not carry over into this cycle.
        reason.cycleStarted();
        for (const Step& step : c.steps)
            reason.noteOutcome(step.outcome, step.status);
        EXPECT_EQ(reason.text(c.steps.back().status, at, formats), c.text);
    }
}
