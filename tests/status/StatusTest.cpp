/*
 * Checks the way from a refresh outcome to the picture the user sees: statusForOutcome turns a
 * report into a status, StatusIndicator takes it, and the application icon is compared pixel by
 * pixel with the indicator's own picture. The icon belongs to the whole application and outlives
 * each indicator, so a test has to set a known status before it can conclude anything from it. The
 * last test looks at the pictures themselves, by sampling a few pixels.
 */
#include "monitor/StatusIndicator.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <vector>

using quelvane::RefreshOutcome;
using quelvane::StatusImage;
using quelvane::StatusIndicator;

namespace {

QImage argb(const QImage& image)
{
    // Images of different formats do not compare as equal even if they look the same, so both
    // sides of a comparison are brought to one format.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage applicationIconImage()
{
    // Asks for 16x16, the size of the status pictures, so that the comparison is not upset by
    // scaling.
    return argb(QApplication::windowIcon().pixmap(QSize(16, 16)).toImage());
}

RefreshOutcome opened(int records)
{
    return {RefreshOutcome::ResultOpened, records, {}};
}

RefreshOutcome notLoaded()
{
    return {RefreshOutcome::StatementNotLoaded, 0, QStringLiteral("no file")};
}

RefreshOutcome failed()
{
    return {RefreshOutcome::CycleFailed, 0, QStringLiteral("no such table")};
}

} // namespace

// Each row is the reports of one or more cycles in order and the picture the application icon
// ends with; within a cycle the last report wins.
TEST(StatusTable, ReportsTurnIntoTheLastPicture)
{
    struct Row
    {
        const char* name;
        std::vector<RefreshOutcome> reports;
        StatusImage expected;
    };
    // Reports are applied one by one with nothing merged between them: a statement that was not
    // loaded gives red, and opened(3) after it turns that to yellow. The same red followed by
    // opened(0) ends green.
    const std::vector<Row> rows = {
        {"no rows", {opened(0)}, quelvane::GreenStatus},
        {"negative count counts as none", {opened(-1)}, quelvane::GreenStatus},
        {"one row", {opened(1)}, quelvane::YellowStatus},
        {"many rows", {opened(100000)}, quelvane::YellowStatus},
        {"statement not loaded", {notLoaded()}, quelvane::RedStatus},
        {"cycle failed", {failed()}, quelvane::RedStatus},
        {"load failed, previous statement had rows", {notLoaded(), opened(3)}, quelvane::YellowStatus},
        {"load failed, previous statement had none", {notLoaded(), opened(0)}, quelvane::GreenStatus},
        {"opened with rows, then filling failed", {opened(2), failed()}, quelvane::RedStatus},
        {"not loaded, opened, failed", {notLoaded(), opened(0), failed()}, quelvane::RedStatus},
        {"red cycle then a good one", {failed(), opened(0)}, quelvane::GreenStatus},
        {"yellow cycle then an empty one", {opened(5), opened(0)}, quelvane::GreenStatus},
    };

    // One indicator serves all the rows, which is why each row begins by forcing a start status
    // instead of relying on what the row before it left.
    StatusIndicator indicator;
    for (const Row& row : rows) {
        // Start from a picture that differs from the expected one, so a missed copy shows.
        const StatusImage start =
            row.expected == quelvane::RedStatus ? quelvane::YellowStatus : quelvane::RedStatus;
        indicator.setStatus(start);
        for (const RefreshOutcome& report : row.reports)
            indicator.setStatus(quelvane::statusForOutcome(report));
        // The stored status and the visible icon are checked separately, since either could change
        // without the other.
        EXPECT_EQ(indicator.status(), row.expected) << row.name;
        EXPECT_EQ(applicationIconImage(), argb(indicator.statusPictures().at(row.expected).toImage()))
            << row.name;
    }
}

TEST(StatusTable, AnIndexWithoutPictureKeepsTheIcon)
{
    StatusIndicator indicator;
    indicator.setStatus(quelvane::YellowStatus);
    // The three pictures have the indexes 0 to 2, so 3 is the first one without a picture. Yellow
    // is set before it to have a known status and icon that must survive.
    indicator.setStatus(static_cast<StatusImage>(3));
    EXPECT_EQ(indicator.status(), quelvane::YellowStatus);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(applicationIconImage(), argb(indicator.statusPictures().at(quelvane::YellowStatus).toImage()));
}

// The pictures themselves: 16x16 with transparent corners around an opaque ball of the right
// colour, brighter towards the upper left.
TEST(StatusPictures, ThreeBallsInIndexOrder)
{
    StatusIndicator indicator;
    const auto& images = indicator.statusPictures();
    // Fatal, because the lookups by index below rely on all three pictures being there.
    ASSERT_EQ(images.size(), 3u);

    struct Expect
    {
        StatusImage index;
        // Yellow is expected as strong red and strong green with weak blue; the other two have one
        // strong channel each.
        bool red, green, blue; // which channels dominate the ball's body
    };
    for (const Expect e :
         {Expect{quelvane::RedStatus, true, false, false}, Expect{quelvane::GreenStatus, false, true, false},
          Expect{quelvane::YellowStatus, true, true, false}}) {
        SCOPED_TRACE(static_cast<int>(e.index));
        const QImage image = argb(images.at(e.index).toImage());
        ASSERT_EQ(image.size(), QSize(16, 16));
        ASSERT_TRUE(image.hasAlphaChannel());
        for (const QPoint corner : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(15, 15)})
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0);

        // A point just right of and below the centre, inside the ball but away from its bright
        // upper left, where a highlight could lift the weak channels too.
        const QColor body = image.pixelColor(9, 10);
        EXPECT_EQ(body.alpha(), 255);
        // The limits leave a gap: a channel value from 90 to 120 is neither strong nor weak and
        // fails whichever was expected, so a washed-out colour does not pass.
        const auto strong = [](int v) { return v > 120; };
        const auto weak = [](int v) { return v < 90; };
        EXPECT_TRUE(e.red ? strong(body.red()) : weak(body.red())) << body.name().toStdString();
        EXPECT_TRUE(e.green ? strong(body.green()) : weak(body.green())) << body.name().toStdString();
        EXPECT_TRUE(e.blue ? strong(body.blue()) : weak(body.blue())) << body.name().toStdString();

        EXPECT_GT(image.pixelColor(5, 5).lightness(), image.pixelColor(11, 11).lightness());
    }
}
