#include "platform/LongTimer.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

using namespace quelvane;

// A period of 0 turns the ticks off, also when it is set while the timer is enabled; a period set
// afterwards brings them back.
TEST(LongTimer, ZeroPeriodWhileEnabledGivesNoTicks)
{
    LongTimer timer;
    int ticks = 0;
    QObject::connect(&timer, &LongTimer::timeout, [&] { ++ticks; });
    timer.setInterval(60000);
    timer.setEnabled(true);
    timer.setInterval(0);
    // A zero-time timer would fire at every pass of the event loop.
    for (int pass = 0; pass < 20; ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(timer.enabled());

    timer.setInterval(10);
    EXPECT_TRUE(test::waitFor([&] { return ticks >= 2; }));
}
