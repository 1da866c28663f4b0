// The standard error box framed by openbox: however short its text, the title bar shows the
// whole title, as it does on a wide window of the same title.
#include "support/TestSupport.h"
#include "support/X11Session.h"

#include <gtest/gtest.h>
#include <QImage>

using namespace quelvane;

namespace {

// The title as the window manager draws it: the light pixels of the title bar but for its
// highlight lines, which run across it.
QImage titleMask(const QImage& screen, const QRect& bar)
{
    QImage mask(bar.size(), QImage::Format_Mono);
    mask.fill(0);
    for (int y = 0; y < bar.height(); ++y) {
        int light = 0;
        for (int x = 0; x < bar.width(); ++x)
            light += qGray(screen.pixel(bar.left() + x, bar.top() + y)) > 200 ? 1 : 0;
        for (int x = 0; x < bar.width() && light * 2 < bar.width(); ++x)
            if (qGray(screen.pixel(bar.left() + x, bar.top() + y)) > 200)
                mask.setPixel(x, y, 1);
    }
    return mask;
}

// The bounding box of the set pixels.
QRect setPixels(const QImage& mask)
{
    QRect box;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            if (mask.pixelIndex(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Whether `word` appears whole somewhere in `mask`, pixel for pixel.
bool contains(const QImage& mask, const QImage& word)
{
    for (int oy = 0; oy + word.height() <= mask.height(); ++oy)
        for (int ox = 0; ox + word.width() <= mask.width(); ++ox) {
            bool same = true;
            for (int y = 0; y < word.height() && same; ++y)
                for (int x = 0; x < word.width() && same; ++x)
                    same = mask.pixelIndex(ox + x, oy + y) == word.pixelIndex(x, y);
            if (same)
                return true;
        }
    return false;
}

struct Shown
{
    const char* title;
    const char* text;
};

} // namespace

// A fresh X server, window manager and program each time: slow on a machine busy with the rest of
// the suite.
constexpr std::chrono::seconds ShownWithin{30};

TEST(ErrorBoxOnX11, TheTitleReadsWholeWhateverTheText)
{
    const QStringList missing = e2e::missingTools();
    if (!missing.isEmpty()) {
        if (test::suiteRequiresAllComponents())
            FAIL() << "missing tools: " << missing.join(QLatin1Char(' ')).toStdString();
        GTEST_SKIP() << "missing tools: " << missing.join(QLatin1Char(' ')).toStdString();
    }
    const Shown cases[] = {
        {"quelvane", "No answer."}, // a silent spooler's box was cut to "qu... e"
        {"quelvane", ""},
        {"Quelvane-monitor", "Timeout."},
        {"quelvane", "There is no default printer currently selected, and none was chosen for this run."},
    };
    for (const Shown& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " / " + c.text);
        e2e::X11Session session;
        ASSERT_TRUE(session.start()) << session.error().toStdString();
        e2e::Child shown(QStringLiteral(ERROR_BOX_SHOWN),
                         {QString::fromUtf8(c.title), QString::fromUtf8(c.text)}, session.environment(),
                         session.folder(), session.folder() + QStringLiteral("/shown.log"));
        ASSERT_TRUE(shown.started());
        const QString title = QString::fromUtf8(c.title);
        const auto bar = [&](qulonglong w) {
            const QRect client = session.windowInfo(w).geometry;
            const int height = session.frameExtents(w).top();
            return QRect(client.left(), client.top() - height, client.width(), height);
        };
        // The wide window, framed and active; the word in the middle of its bar, away from its
        // icon and buttons.
        qulonglong wide = 0;
        ASSERT_TRUE(test::waitFor(
            [&] {
                wide = session.windowNamed(shown.pid(), title);
                return wide && !session.frameExtents(wide).isNull() && session.activeWindow() == wide;
            },
            ShownWithin))
            << "the wide window was not shown framed";
        const QImage wideMask = titleMask(session.screenshot(), bar(wide).adjusted(120, 0, -160, 0));
        const QRect word = setPixels(wideMask);
        ASSERT_GT(word.width(), 20) << "no title on the wide window";

        // A click in it opens the box, active in its turn.
        ASSERT_TRUE(session.click(session.windowInfo(wide).geometry.center(), 1));
        qulonglong box = 0;
        ASSERT_TRUE(test::waitFor(
            [&] {
                box = session.activeWindow();
                return box != wide && session.windowName(box) == title && !session.frameExtents(box).isNull();
            },
            ShownWithin))
            << "no error box came";
        const QImage screen = session.screenshot();
        const QRect boxBar = bar(box);
        EXPECT_TRUE(contains(titleMask(screen, boxBar), wideMask.copy(word)))
            << "the box's title is cut; the box is " << boxBar.width() << " pixels wide";
    }
}
