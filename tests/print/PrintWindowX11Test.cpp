// The print window on a real X display with a window manager, which frames a window only after it
// is mapped: the outer size and the centring must still count that frame.
#include "support/TestSupport.h"
#include "support/X11Session.h"

#include <gtest/gtest.h>

using namespace quelvane;

TEST(PrintWindowOnX11, OuterSizeAndCentringCountTheWindowManagersFrame)
{
    const QStringList missing = e2e::missingTools();
    if (!missing.isEmpty()) {
        if (test::suiteRequiresAllComponents())
            FAIL() << "missing tools: " << missing.join(QLatin1Char(' ')).toStdString();
        GTEST_SKIP() << "missing tools: " << missing.join(QLatin1Char(' ')).toStdString();
    }
    e2e::X11Session session;
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    e2e::Child shown(QStringLiteral(PRINT_WINDOW_SHOWN), {}, session.environment(), session.folder(),
                     session.folder() + QStringLiteral("/shown.log"));
    ASSERT_TRUE(shown.started());

    qulonglong window = 0;
    QMargins frame;
    ASSERT_TRUE(test::waitFor(
        [&] {
            window = session.windowNamed(shown.pid(), QStringLiteral("Печать"));
            frame = window ? session.frameExtents(window) : QMargins();
            return window && session.windowInfo(window).viewable && !frame.isNull();
        },
        std::chrono::seconds(20)))
        << "the print window was not shown framed";
    ASSERT_GT(frame.top(), 0) << "openbox gives the window a title bar";

    QRect last;
    const bool sized = test::waitFor(
        [&] {
            last = session.outerGeometry(window);
            return last.size() == QSize(664, 313);
        },
        std::chrono::seconds(5));
    EXPECT_TRUE(sized) << "outer " << last.width() << "x" << last.height();

    // Centred on the 1024 x 768 screen of the session, which has no panel.
    const QPoint centre = QRect(0, 0, 1024, 768).center();
    EXPECT_LE(std::abs(last.center().x() - centre.x()), 1) << last.x();
    EXPECT_LE(std::abs(last.center().y() - centre.y()), 1) << last.y();
}
