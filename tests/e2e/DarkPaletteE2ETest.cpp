// The real program under a dark style: the grid's cells must read as the style's own text on
// its own base, not as greyed-out text. Read from screenshots by pixels.
#include "MonitorRun.h"
#include "support/TestSupport.h"
#include "support/X11Session.h"

#include <gtest/gtest.h>
#include <map>
#include <QDir>
#include <QFile>

namespace quelvane::e2e {
namespace {

const QByteArray ThreeTransfers = NoTransfers +
                                  "INSERT INTO transfers VALUES (1, 'Иванов И.И.', '1500.00'),"
                                  "(2, 'Петров П.П.', '250.50'), (3, 'Сидорова А.', '99999.99');";

// The grid's data rows as a screenshot shows them: the commonest grey (the cells' base) and the
// grey of the text that stands out most from it.
struct CellLook
{
    int base = -1;
    int text = -1;
};

CellLook readCells(const QImage& screen, const QRect& rows)
{
    std::map<int, int> greys;
    for (int y = rows.top(); y <= rows.bottom(); ++y)
        for (int x = rows.left(); x <= rows.right(); ++x)
            ++greys[qGray(screen.pixel(x, y))];
    CellLook look;
    int most = 0;
    for (const auto& [grey, count] : greys)
        if (count > most)
            most = count, look.base = grey;
    // Text: the grey farthest from the base that enough pixels have (glyph strokes, not a stray
    // pixel of a grid line's end).
    int farthest = 0;
    for (const auto& [grey, count] : greys)
        if (count >= 20 && std::abs(grey - look.base) > farthest)
            farthest = std::abs(grey - look.base), look.text = grey;
    return look;
}

class DarkPaletteE2E : public ::testing::TestWithParam<const char*>
{
};

// Each a way a dark palette comes in force: a dark style, or the platform theme's palette.
TEST_P(DarkPaletteE2E, TheGridsCellsReadAsTextOnTheDarkBase)
{
    QString why;
    if (toolsMissing({}, why)) {
        if (test::suiteRequiresAllComponents())
            FAIL() << why.toStdString();
        GTEST_SKIP() << why.toStdString();
    }
    const QString style = QLatin1String(GetParam());
    bool haveStyle = false;
    for (const QString& multiarch :
         QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu*")}))
        haveStyle |=
            QFile::exists(QStringLiteral("/usr/lib/%1/qt6/plugins/styles/adwaita.so").arg(multiarch));
    if (!haveStyle) {
        if (test::suiteRequiresAllComponents())
            FAIL() << "no Adwaita style (package adwaita-qt6)";
        GTEST_SKIP() << "no Adwaita style (package adwaita-qt6)";
    }
    X11Session session;
    ASSERT_TRUE(session.start()) << session.error().toStdString();
    ASSERT_TRUE(session.startTrayHost()) << session.error().toStdString();
    MonitorRun run(session);
    Child& monitor =
        run.start(300, ThreeTransfers, QString(), {QStringLiteral("QT_STYLE_OVERRIDE=") + style});
    ASSERT_TRUE(monitor.started());
    const qulonglong window = run.mainWindow(monitor);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(test::waitFor([&] { return run.iconIs(IconColour::Yellow); }));
    ASSERT_TRUE(session.click(session.trayIcons().value(0).center(), 1));
    run.moveMouseAway();
    ASSERT_TRUE(test::waitFor([&] { return run.shown(window) && session.activeWindow() == window; }));

    // The three data rows, below the header, in the first two columns, away from the frame.
    const QRect client = session.windowInfo(window).geometry;
    CellLook look;
    const bool dark = test::waitFor([&] {
        look = readCells(session.screenshot(), QRect(client.left() + 4, client.top() + 24, 200, 50));
        return look.base >= 0 && look.base < 100 && look.text >= 0;
    });
    session.keepScreenshot(QStringLiteral("50-dark-") + style);
    ASSERT_TRUE(dark) << "the grid's base is not dark: grey " << look.base;
    // Disabled text in these styles sits some 60 greys from the base; text reads at 120 and more.
    EXPECT_GE(look.text - look.base, 120) << "the cells' text is grey " << look.text << " on " << look.base;
    EXPECT_TRUE(monitor.running());
}

INSTANTIATE_TEST_SUITE_P(Styles, DarkPaletteE2E, ::testing::Values("Adwaita-Dark"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return QString::fromLatin1(param.param).remove(QLatin1Char('-')).toStdString();
                         });

} // namespace
} // namespace quelvane::e2e
