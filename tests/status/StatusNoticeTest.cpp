#include "tray/StatusNotice.h"

#include <gtest/gtest.h>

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
