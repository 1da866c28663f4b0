#pragma once

#include <functional>
#include <QString>

namespace quelvane {

// The refresh cycle's reports, made at three fixed points of each cycle.
struct RefreshOutcome
{
    enum Kind
    {
        StatementNotLoaded,
        ResultOpened,
        CycleFailed
    };
    Kind kind = CycleFailed;
    int recordCount = 0; // ResultOpened only
    QString message;     // why, for StatementNotLoaded and CycleFailed
};

using RefreshOutcomeSink = std::function<void(const RefreshOutcome&)>;

} // namespace quelvane
