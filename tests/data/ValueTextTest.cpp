/*
 * Checks the texts made from database values and the regional formats that shape them. Most tests
 * run a table of inputs through a valuetext function under dotted, comma or machine formats, often
 * with text already in the buffer to show that the result is appended. The process locale is state
 * shared by all the tests, so those that change it use ScopedLocale, which restores it at the end
 * of the scope. The Russian locales are built in a temporary folder, and LOCPATH must point there
 * before the locale is set.
 */
#include "data/ValueText.h"

#include "platform/RegionalFormats.h"
#include "support/TestSupport.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <QProcess>
#include <QTemporaryDir>
#include <string>

using namespace quelvane;

namespace {

// Only the decimal separator differs from the dotted formats; dates and times keep their dotted
// patterns.
RegionalFormats withComma()
{
    RegionalFormats formats = test::dottedFormats();
    formats.decimalSeparator = QLatin1Char(',');
    return formats;
}

// Sets a locale for the test's duration and puts the previous one back.
class ScopedLocale
{
public:
    explicit ScopedLocale(const char* name)
    {
        // With a null name, setlocale only reports the current locale. The string belongs to the C
        // library and a later call may overwrite it, so it is copied before the next line changes
        // the locale.
        const char* previous = std::setlocale(LC_ALL, nullptr);
        m_previous = previous ? previous : "C";
        // A failed setlocale leaves the locale as it was, so callers must ask ok() before relying
        // on the new one.
        m_ok = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }
    bool ok() const { return m_ok; }

private:
    std::string m_previous;
    bool m_ok = false;
};

} // namespace

TEST(ValueText, Doubles)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // Fifteen significant digits, with trailing zeros dropped: 0.1 + 0.2 gives 0.3. The form is
    // chosen after rounding: 99999999999999.99 becomes 1e14 and is written out, while 1e15 and
    // above take an exponent. At the small end 0.0001 is still written out and 0.00009999 is not.
    // Negative zero loses its sign.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {-42.0, "-42"},
        {0.5, "0.5"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {123456.789, "123456.789"},
        {999999999999999.0, "999999999999999"},
        {999999999999999.9, "1E15"}, // rounds to 15 digits first
        {99999999999999.99, "100000000000000"},
        {123456789012345678.0, "1.23456789012346E17"},
        {1e15, "1E15"},
        {1.5e15, "1.5E15"},
        {-2.5e20, "-2.5E20"},
        {1.7976931348623157e308, "1.79769313486232E308"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.00009999, "9.999E-5"},
        {1.5e-5, "1.5E-5"},
        {-1e-10, "-1E-10"},
        {5e-324, "4.94065645841247E-324"},
        {100.0, "100"},
        {1e14, "100000000000000"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valuetext::fromDouble(c.value, test::dottedFormats()), QString::fromLatin1(c.text))
            << c.text;

    // The separator is replaced in the mantissa of both forms; 1E15 has no fraction and so no
    // separator.
    EXPECT_EQ(valuetext::fromDouble(-12.25, withComma()), QStringLiteral("-12,25"));
    EXPECT_EQ(valuetext::fromDouble(1.5e-5, withComma()), QStringLiteral("1,5E-5"));
    EXPECT_EQ(valuetext::fromDouble(1e15, withComma()), QStringLiteral("1E15"));
}

TEST(ValueText, SinglesShowTheShortestTextThatReadsBackAsThemselves)
{
    struct Case
    {
        float value;
        const char* text;
    };
    // Widened to a double, 0.1F would show as 0.100000001490116, so singles need digits of their
    // own. One third takes eight digits, 0.33333334, to read back as the same float. The limits
    // for the exponent form match those of doubles: 1E15 above, and below 0.0001.
    const Case cases[] = {
        {0.1F, "0.1"},
        {-2.25F, "-2.25"},
        {1.0F / 3.0F, "0.33333334"},
        {16777216.0F, "16777216"},
        {3.4028235e38F, "3.4028235E38"},
        {1e15F, "1E15"},
        {1e-5F, "1E-5"},
        {0.0001F, "0.0001"},
        {0.0F, "0"},
        {std::numeric_limits<float>::infinity(), "INF"},
        {-std::numeric_limits<float>::infinity(), "-INF"},
        {std::numeric_limits<float>::quiet_NaN(), "NAN"},
    };
    for (const Case& c : cases) {
        QString text;
        valuetext::appendSingle(text, c.value, test::dottedFormats());
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.text;
    }
    QString comma;
    valuetext::appendSingle(comma, 0.1F, withComma());
    EXPECT_EQ(comma, QStringLiteral("0,1"));
}

// Amounts as a server writes them in the monetary locales it may be set to, and the texts that
// do not tell their amount for sure.
TEST(ValueText, MoneyTextsInEveryMonetaryLocale)
{
    struct Case
    {
        const char* money;
        const char* text; // nullptr: not read
    };
    // When two different separators occur, the last one is the decimal sign: 1.234,50 is 1234.5.
    // One that repeats can only group, as in 1,234,567. A single separator before three digits is
    // refused, since 1,234 may mean 1234 or 1.234, but $1.5 can only be a fraction. Groups of the
    // wrong length or with mixed signs are refused too. Parentheses mean a negative amount, and
    // the dot of "Fr." is not part of the number.
    const Case cases[] = {
        {"$92,233,720,368,547,758.07", "92233720368547758.07"},
        {"-$1,234,567.89", "-1234567.89"},
        {"$0.00", "0"},
        {"-$0.05", "-0.05"},
        {"$1.5", "1.5"},
        {"-1.234.567,89 €", "-1234567.89"},
        {"1.234,50 €", "1234.5"},
        {"-1\u202f234\u202f567,89\u00a0\u20bd", "-1234567.89"},
        {"1\u00a0234,56 руб.", "1234.56"},
        {"($1,234.56)", "-1234.56"},
        {"Fr.\u00a01\u2019234.56", "1234.56"},
        {"CHF 1'234.56", "1234.56"},
        {"\uffe51,234,567", "1234567"},
        {"\u20ac 12", "12"},
        {"12.345 KWD", nullptr},
        {"\uffe51,234", nullptr},
        {"1.234.56", nullptr},
        {"1,23,456.00", nullptr},
        {"1,234 567.89", nullptr},
        {"12..5", nullptr},
        {"$", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // The leading x shows two things: an amount is appended after it, and a refused text
        // leaves the buffer untouched.
        QString text = QStringLiteral("x");
        const bool read = valuetext::appendMoneyText(text, QString::fromUtf8(c.money), test::dottedFormats());
        if (c.text) {
            EXPECT_TRUE(read) << c.money;
            EXPECT_EQ(text, QStringLiteral("x") + QString::fromLatin1(c.text)) << c.money;
        } else {
            EXPECT_FALSE(read) << c.money;
            EXPECT_EQ(text, QStringLiteral("x")) << c.money;
        }
    }
    QString comma;
    // The separators of the input do not depend on the formats: the dot is read as the decimal
    // sign and written as a comma, after rounding to four decimals.
    EXPECT_TRUE(valuetext::appendMoneyText(comma, QStringLiteral("$1,234.56789"), withComma()));
    EXPECT_EQ(comma, QStringLiteral("1234,5679"));
}

// A decimal column's value that a driver holds as floating point, as native SQLite shows it.
TEST(ValueText, NumberTextsOfDecimalColumns)
{
    struct Case
    {
        const char* number;
        const char* text; // nullptr: not a number
    };
    // The exponent is worked out and never shown: 1.5e+20 gives all 21 digits. At four decimals
    // -5.0e-05 is exactly half a unit and rounds away from zero to -0.0001, while 4.0E-05 falls to
    // 0. A number too large for a double, such as 1e999, is refused like NaN and inf.
    const Case cases[] = {
        {"12.345", "12.345"},
        {"1234.56789", "1234.5679"},
        {"-5.0e-05", "-0.0001"},
        {"4.0E-05", "0"},
        {"1.5e+20", "150000000000000000000"},
        {"+2e3", "2000"},
        {"1e999", nullptr},
        {"NaN", nullptr},
        {"inf", nullptr},
        {"1e", nullptr},
        {"abc", nullptr},
    };
    for (const Case& c : cases) {
        QString text;
        const bool read =
            valuetext::appendNumberText(text, QString::fromLatin1(c.number), test::dottedFormats());
        // A null expected text means that the call must return false, and then the buffer has to
        // stay empty.
        EXPECT_EQ(read, c.text != nullptr) << c.number;
        if (c.text)
            EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.number;
        else
            EXPECT_EQ(text, QString()) << c.number;
    }
}

TEST(ValueText, Decimals)
{
    struct Case
    {
        const char* decimal;
        const char* text; // nullptr: not a decimal
    };
    // Four decimals, rounded on the digits themselves, so values far beyond the precision of a
    // double stay exact. 1.23454999 goes down to 1.2345 because its fifth decimal is 4. The carry
    // may run through the whole number: 29 nines followed by .99995 become a 1 with 29 zeros. Zero
    // has no sign, even when rounding made it: -0.00004 gives 0. Exponents and commas are refused
    // here.
    const Case cases[] = {
        {"12.50", "12.5"},
        {"3.00000", "3"},
        {"3.", "3"},
        {"1.23455", "1.2346"},
        {"1.23454999", "1.2345"},
        {"-1.23455", "-1.2346"}, // half away from zero
        {"-0.00004", "0"},
        {"-0.00005", "-0.0001"},
        {"0.99995", "1"},
        {"-9.99995", "-10"},
        {".5", "0.5"},
        {"-.25", "-0.25"},
        {"+7", "7"},
        {"000123.4500", "123.45"},
        {"0", "0"},
        {"-0.0000", "0"},
        {"12345678901234567890123456789.123456789", "12345678901234567890123456789.1235"},
        {"99999999999999999999999999999.99995", "100000000000000000000000000000"},
        {" 42.10 ", "42.1"},
        {"", nullptr},
        {"-", nullptr},
        {".", nullptr},
        {"1e3", nullptr},
        {"1,5", nullptr},
        {"12.3.4", nullptr},
        {"--1", nullptr},
        {"abc", nullptr},
    };
    for (const Case& c : cases) {
        const QString text =
            valuetext::fromDecimalText(QString::fromLatin1(c.decimal), test::dottedFormats());
        // A refused text comes back as a null QString, which isNull tells from a merely empty one.
        if (c.text)
            EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.decimal;
        else
            EXPECT_TRUE(text.isNull()) << c.decimal << " gave " << text.toStdString();
    }
    // The comma belongs to the output only; the input still has a dot, and "1,5" is refused above.
    EXPECT_EQ(valuetext::fromDecimalText(QStringLiteral("-12.345678"), withComma()),
              QStringLiteral("-12,3457"));
}

TEST(ValueText, IntegersBooleansAndTrimming)
{
    // The magnitude of this value does not fit into the signed type, so a conversion that negated
    // it first would overflow.
    EXPECT_EQ(valuetext::fromInteger(std::numeric_limits<std::int64_t>::min()),
              QStringLiteral("-9223372036854775808"));
    // Taken as a signed number, this value would come out as -1.
    EXPECT_EQ(valuetext::fromUnsigned(std::numeric_limits<std::uint64_t>::max()),
              QStringLiteral("18446744073709551615"));
    EXPECT_EQ(valuetext::fromBool(true, RegionalFormats()), QStringLiteral("True"));
    EXPECT_EQ(valuetext::fromBool(false, RegionalFormats()), QStringLiteral("False"));

    // Blanks and control characters go from both ends, while the space between "ab" and "c" stays.
    EXPECT_EQ(valuetext::trimControl(QStringLiteral("\t\r\n  ab c \x01\x1F ")), QStringLiteral("ab c"));
    EXPECT_EQ(valuetext::trimControl(QStringLiteral(" \t ")), QString());
    // Only codes up to 32 go: a no-break space stays.
    EXPECT_EQ(valuetext::trimControl(QString(QChar(0xA0)) + QStringLiteral("x ")),
              QString(QChar(0xA0)) + "x");
}

TEST(ValueText, DatesAndTimes)
{
    const RegionalFormats formats = test::dottedFormats();
    // A time of exactly midnight is left out, so a pure date stored as a date and time shows as a
    // date.
    EXPECT_EQ(valuetext::fromDateTime(QDateTime(QDate(2024, 3, 5), QTime(0, 0)), formats),
              QStringLiteral("05.03.2024"));
    EXPECT_EQ(valuetext::fromDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), formats),
              QStringLiteral("05.03.2024 14:07:09"));
    // A millisecond past midnight is not midnight.
    EXPECT_EQ(valuetext::fromDateTime(QDateTime(QDate(2024, 3, 5), QTime(0, 0, 0, 1)), formats),
              QStringLiteral("05.03.2024 00:00:00"));
    EXPECT_EQ(valuetext::fromDate(QDate(1999, 12, 31), formats), QStringLiteral("31.12.1999"));
    // A time on its own is written even at midnight, unlike the time part of a date and time.
    EXPECT_EQ(valuetext::fromTime(QTime(0, 0), formats), QStringLiteral("00:00:00"));
    EXPECT_EQ(valuetext::fromTime(QTime(23, 59, 58), formats), QStringLiteral("23:59:58"));
    // A null date gives an empty text, not a placeholder.
    EXPECT_EQ(valuetext::fromDate(QDate(), formats), QString());
    // A five-digit year keeps all its digits.
    EXPECT_EQ(valuetext::fromDateTime(QDateTime(QDate(12345, 1, 2), QTime(3, 4, 5)), formats),
              QStringLiteral("02.01.12345 03:04:05"));

    // Default formats use the ISO order and need no process locale.
    const RegionalFormats builtIn;
    EXPECT_EQ(builtIn.formatDateTime(QDateTime(QDate(2024, 3, 5), QTime(9, 5))),
              QStringLiteral("2024-03-05 09:05:00"));
}

// A year field writes four digits, and a two-digit one never makes a year look like another.
TEST(ValueText, YearsBelowOneThousandAndTwoDigitYears)
{
    struct Case
    {
        const char* pattern;
        int year;
        const char* text;
    };
    // Two digits are written only for 1969 to 2068, the span in which the usual reading of
    // two-digit years gives back the same year: 69 is 1969 and 68 is 2068. Just outside it, 1968
    // and 2069 are written in full, and year 24 becomes 0024 so that it does not look like 2024.
    // %D follows the same rule as %m/%d/%y.
    const Case cases[] = {
        {"%d.%m.%Y", 24, "05.03.0024"},
        {"%d.%m.%Y", 999, "05.03.0999"},
        {"%d.%m.%Y", 1, "05.03.0001"},
        {"%d.%m.%Y", 2024, "05.03.2024"},
        {"%F", 24, "0024-03-05"},
        {"%m/%d/%y", 2024, "03/05/24"},
        {"%m/%d/%y", 1969, "03/05/69"},
        {"%m/%d/%y", 2068, "03/05/68"},
        {"%m/%d/%y", 24, "03/05/0024"},
        {"%m/%d/%y", 1968, "03/05/1968"},
        {"%m/%d/%y", 2069, "03/05/2069"},
        {"%D", 24, "03/05/0024"},
        // Patterns that the C library writes keep the same year rules.
        {"%e.%m.%Y", 24, " 5.03.0024"},
        {"%e/%m/%y", 24, " 5/03/0024"},
        {"%e/%m/%y", 2024, " 5/03/24"},
        {"%a %d.%m.%Y", 999, nullptr},
    };
    // Weekday names taken from the C library follow the process locale, so it is fixed here.
    ScopedLocale locale("C");
    ASSERT_TRUE(locale.ok());
    for (const Case& c : cases) {
        RegionalFormats formats = test::dottedFormats();
        formats.shortDateFormat = QString::fromLatin1(c.pattern);
        const QDate date(c.year, 3, 5);
        // The only null text is the weekday case: its name is taken from Qt instead of being
        // written into the table.
        const QString expected =
            c.text ? QString::fromLatin1(c.text) : date.toString(u"ddd") + QStringLiteral(" 05.03.0999");
        EXPECT_EQ(formats.formatDate(date), expected) << c.pattern << " " << c.year;
        // The same year rules must hold when the date is the first part of a longer text.
        EXPECT_EQ(formats.formatDateTime(QDateTime(date, QTime(10, 0))),
                  expected + QStringLiteral(" 10:00:00"))
            << c.pattern << " " << c.year;
    }
}

// The C and POSIX locales, where monitoring engines run the check: ISO 8601.
TEST(RegionalFormats, IsoDateInTheCAndPosixLocales)
{
    for (const char* name : {"C", "POSIX"}) {
        ScopedLocale locale(name);
        ASSERT_TRUE(locale.ok()) << name;
        // The C library's own date pattern in these locales is %m/%d/%y, which would give
        // 12/30/26; the snapshot has to hold the ISO form instead.
        const RegionalFormats formats = RegionalFormats::fromProcessLocale();
        EXPECT_EQ(formats.decimalSeparator, QLatin1Char('.')) << name;
        EXPECT_EQ(formats.formatDateTime(QDateTime(QDate(2026, 12, 30), QTime(9, 15))),
                  QStringLiteral("2026-12-30 09:15:00"))
            << name;
        EXPECT_EQ(formats.formatTime(QTime(23, 5, 1)), QStringLiteral("23:05:01")) << name;
    }
}

TEST(ValueText, IsoTemporalTextsAreReadOnlyWhenTrue)
{
    struct Case
    {
        const char* text;
        // Whether a zone may follow the time; without this, a text with a zone is refused as a
        // whole.
        bool zoneAllowed;
        const char*
            read; // "yyyy-MM-dd HH:mm:ss.zzz" of what is read, with "-" for an absent part; null: nothing
    };
    // A permitted zone is dropped, not applied: 05:06:07.5-05:30 stays 05:06:07.500. It needs two
    // hour digits, so "+0" is refused. Missing seconds count as zero. Years run from 0001 to 9999,
    // and times must lie within one day, which rules out 24:00:00 and 838:59:59.
    const Case cases[] = {
        {"2026-03-04", false, "2026-03-04 -"},
        {"05:06:07.25", false, "- 05:06:07.250"},
        {"2026-03-04T05:06", false, "2026-03-04 05:06:00.000"},
        {"2026-03-04 05:06:07+00", true, "2026-03-04 05:06:07.000"},
        {"2026-03-04 05:06:07.5-05:30", true, "2026-03-04 05:06:07.500"},
        {"05:06:07Z", true, "- 05:06:07.000"},
        {"2026-03-04 05:06:07+00", false, nullptr},
        {"2026-03-04 05:06:07+0", true, nullptr},
        {"10000-01-01", true, nullptr},
        {"0000-01-01", true, nullptr},
        {"0044-03-15 BC", true, nullptr},
        {"2026-02-30", true, nullptr},
        {"infinity", true, nullptr},
        {"-01:00:00", true, nullptr},
        {"24:00:00", true, nullptr},
        {"838:59:59", true, nullptr},
        {"", true, nullptr},
    };
    for (const Case& c : cases) {
        // The length is passed separately, so it has to match the text; for the empty case it is
        // 0.
        const auto value =
            valuetext::parseIsoTemporal(c.text, static_cast<int>(std::strlen(c.text)), c.zoneAllowed);
        if (c.read == nullptr) {
            EXPECT_FALSE(value) << c.text;
            continue;
        }
        ASSERT_TRUE(value) << c.text;
        // A part that the text did not have is a null QDate or QTime, which is not the same as
        // midnight.
        const QString read =
            (value->date.isNull() ? QStringLiteral("-") : value->date.toString(u"yyyy-MM-dd")) +
            QLatin1Char(' ') +
            (value->time.isNull() ? QStringLiteral("-") : value->time.toString(u"HH:mm:ss.zzz"));
        EXPECT_EQ(read.toStdString(), c.read) << c.text;
    }
}

TEST(ValueText, IsoTemporalValuesShownByTheirParts)
{
    const RegionalFormats formats = test::dottedFormats();
    struct Case
    {
        QDate date;
        QTime time;
        const char* shown;
    };
    // A null time means that there is only a date. Midnight is a real time but gives the same text
    // in these formats, and the 250 milliseconds are not shown.
    const Case cases[] = {
        {QDate(2026, 3, 4), QTime(), "05.03.2024|04.03.2026"},
        {QDate(), QTime(5, 6, 7), "05.03.2024|05:06:07"},
        {QDate(2026, 3, 4), QTime(5, 6, 7, 250), "05.03.2024|04.03.2026 05:06:07"},
        {QDate(2026, 3, 4), QTime(0, 0), "05.03.2024|04.03.2026"},
    };
    for (const Case& c : cases) {
        // Appended after what the buffer holds already.
        QString out = QStringLiteral("05.03.2024|");
        EXPECT_TRUE(valuetext::appendTemporal(out, {c.date, c.time}, formats)) << c.shown;
        EXPECT_EQ(out, QString::fromUtf8(c.shown));
    }
}

// Machine texts keep every digit and the ISO form; the grid's rounding and its words do not
// reach them, nor does the process locale.
TEST(ValueText, MachineTextsKeepEveryDigitWhateverTheLocale)
{
    // German writes a decimal comma, so digits taken from the C library under this locale would
    // show one if it leaked through.
    ScopedLocale locale("de_DE.UTF-8");
    // Where the suite does not demand every component, the test goes on in the locale already set,
    // and the expected texts are the same.
    if (!locale.ok() && test::suiteRequiresAllComponents())
        FAIL() << "de_DE.UTF-8 is required";
    const RegionalFormats machine = RegionalFormats::machineFormats();
    using Append = std::function<bool(QString&)>;
    struct Case
    {
        // Writes one value to the end of the buffer and returns whether it could be written, so
        // that functions of different signatures fit into one table.
        Append append;
        const char* text;
    };
    // The returned function refers to the formats and keeps only the pointer to its text, so both
    // must outlive the table. The formats are declared above it, and the texts are literals.
    const auto decimal = [&](const char* text) {
        return [&machine, text](QString& out) {
            return valuetext::appendDecimalText(out, QLatin1String(text), machine);
        };
    };
    // The result of appendDouble is not looked at; true lets it share the table with functions
    // that can refuse.
    const auto number = [&](double value) {
        return [&machine, value](QString& out) {
            valuetext::appendDouble(out, value, machine);
            return true;
        };
    };
    const auto temporal = [&](QDate date, QTime time) {
        return [&machine, date, time](QString& out) {
            return valuetext::appendTemporal(out, {date, time}, machine);
        };
    };
    // Decimals are tidied but not rounded: 125000.50 loses its last zero, while -0.00001 stays,
    // where four decimals would give 0. Doubles get as many digits as they need to read back the
    // same, so 0.1 + 0.2 shows all 17. Midnight is written when a time is present, a T joins date
    // and time, and milliseconds appear only when they are not zero.
    const Case cases[] = {
        {decimal("125000.50"), "125000.5"},
        {decimal("12345678901234567890.123456789012"), "12345678901234567890.123456789012"},
        {decimal("+007.25"), "7.25"},
        {decimal(".5"), "0.5"},
        {decimal("5."), "5"},
        {decimal("-0.000"), "0"},
        {decimal("100"), "100"},
        {decimal("-0.00001"), "-0.00001"},
        {decimal("  -3 "), "-3"},
        {number(125000.5), "125000.5"},
        {number(0.1 + 0.2), "0.30000000000000004"},
        {number(1.0 / 3.0), "0.3333333333333333"},
        {number(-2.5e-7), "-2.5E-7"},
        {number(1e300), "1E300"},
        {number(std::numeric_limits<double>::quiet_NaN()), "NAN"},
        {number(-std::numeric_limits<double>::infinity()), "-INF"},
        {[&](QString& out) {
             // Unlike appendDouble, which writes -2.5e-7 with an exponent, this one writes out all
             // the decimals.
             valuetext::appendDecimalDouble(out, 0.00001, machine);
             return true;
         },
         "0.00001"},
        {[&](QString& out) { return valuetext::appendMoneyText(out, u"-1.234,56 €", machine); }, "-1234.56"},
        {[&](QString& out) {
             // Two calls on one buffer, so the second word must follow the first; both are in
             // lower case.
             valuetext::appendBool(out, true, machine);
             valuetext::appendBool(out, false, machine);
             return true;
         },
         "truefalse"},
        {temporal(QDate(2026, 12, 30), QTime()), "2026-12-30"},
        {temporal(QDate(), QTime(13, 45, 0)), "13:45:00"},
        {temporal(QDate(), QTime(13, 45, 0, 250)), "13:45:00.250"},
        {temporal(QDate(2026, 12, 30), QTime(0, 0)), "2026-12-30T00:00:00"},
        {temporal(QDate(2026, 12, 30), QTime(13, 45, 7, 5)), "2026-12-30T13:45:07.005"},
        {temporal(QDate(24, 1, 2), QTime(3, 4, 5)), "0024-01-02T03:04:05"},
    };
    for (const Case& c : cases) {
        // Appended after what the buffer holds already.
        QString out = QStringLiteral("|");
        EXPECT_TRUE(c.append(out)) << c.text;
        EXPECT_EQ(out.toStdString(), std::string("|") + c.text);
    }
    QString rejected;
    // The refusal of exponents holds under these formats too, and nothing is left in the buffer.
    EXPECT_FALSE(valuetext::appendDecimalText(rejected, QLatin1String("1e3"), machine));
    EXPECT_EQ(rejected, QString());
}

TEST(RegionalFormats, StrftimeConversions)
{
    // The names of days and months and the AM and PM marks depend on the locale.
    ScopedLocale locale("C");
    ASSERT_TRUE(locale.ok());
    RegionalFormats formats;
    const QDate date(2024, 3, 5); // a Tuesday
    const QTime time(15, 4, 9);
    struct Case
    {
        const char* pattern;
        // A null text means that the pattern is not tried for a date, or below for a time; an
        // empty text is a real expectation.
        const char* date;
        const char* time;
    };
    const Case cases[] = {
        {"%d/%m/%y", "05/03/24", nullptr},
        {"%Y-%m-%e", "2024-03- 5", nullptr},
        {"%a %A %b %B", "Tue Tuesday Mar March", nullptr},
        {"%D|%F", "03/05/24|2024-03-05", nullptr},
        {"%j", "065", nullptr},
        {"%I:%M %p", nullptr, "03:04 PM"},
        {"%T|%R", nullptr, "15:04:09|15:04"},
        {"%H%n%M%t%S%%", nullptr, "15\n04\t09%"},
        {"", "", ""},
        {"lit", "lit", "lit"},
    };
    for (const Case& c : cases) {
        // Both patterns are overwritten on each round, so one object serves all the cases.
        formats.shortDateFormat = QString::fromLatin1(c.pattern);
        formats.longTimeFormat = QString::fromLatin1(c.pattern);
        if (c.date) {
            EXPECT_EQ(formats.formatDate(date), QString::fromLatin1(c.date)) << c.pattern;
        }
        if (c.time) {
            EXPECT_EQ(formats.formatTime(time), QString::fromLatin1(c.time)) << c.pattern;
        }
    }
    // Literal characters beyond ASCII must come through even in the C locale.
    formats.shortDateFormat = QStringLiteral("%Y年%m月%d日");
    EXPECT_EQ(formats.formatDate(date), QStringLiteral("2024年03月05日"));
    formats.longTimeFormat = QStringLiteral("%I %p");
    // The hour after midnight is 12 on a twelve-hour clock, not 0.
    EXPECT_EQ(formats.formatTime(QTime(0, 30)), QStringLiteral("12 AM"));
}

// A real locale built from the C library's sources: what the snapshot reads, and names in a
// non-UTF-8 charset.
class RegionalFormatsLocale : public ::testing::Test
{
protected:
    // Runs once for the suite, so the tests share the two locales and the folder that holds them.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const QString base = s_dir->path();
        const auto build = [&](const char* charset) {
            // The result is 0 only when the program ran and succeeded; one that cannot be started
            // gives a negative number and counts as a failed build.
            return QProcess::execute(QStringLiteral("localedef"),
                                     {QStringLiteral("-i"), QStringLiteral("ru_RU"), QStringLiteral("-f"),
                                      QString::fromLatin1(charset),
                                      base + QStringLiteral("/ru_RU.") + QString::fromLatin1(charset)}) == 0;
        };
        s_built = s_dir->isValid() && build("UTF-8") && build("KOI8-R");
    }
    // Deleting the object removes the folder together with the locales in it.
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        // Missing locales are a failure where the suite requires every component, and a reason to
        // skip elsewhere.
        if (!s_built && test::suiteRequiresAllComponents()) {
            FAIL() << "localedef cannot build the ru_RU locales";
        }
        if (!s_built) {
            GTEST_SKIP() << "localedef cannot build the ru_RU locales";
        }
        // The C library searches this folder for locales, so the variable has to be set before a
        // test body creates its ScopedLocale.
        qputenv("LOCPATH", s_dir->path().toLocal8Bit());
    }
    // Also runs when SetUp skipped or failed, where removing an unset variable does nothing.
    void TearDown() override { qunsetenv("LOCPATH"); }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline bool s_built = false;
};

TEST_F(RegionalFormatsLocale, SnapshotReadsTheProcessLocale)
{
    ScopedLocale locale("ru_RU.UTF-8");
    ASSERT_TRUE(locale.ok());
    // Taken while the Russian locale is set, since the snapshot reads whatever locale the process
    // has at that moment.
    const RegionalFormats formats = RegionalFormats::fromProcessLocale();
    EXPECT_EQ(formats.decimalSeparator, QLatin1Char(','));
    EXPECT_EQ(formats.shortDateFormat, QStringLiteral("%d.%m.%Y"));
    EXPECT_EQ(formats.longTimeFormat, QStringLiteral("%T"));
    EXPECT_EQ(formats.formatDateTime(QDateTime(QDate(2024, 12, 31), QTime(8, 1, 2))),
              QStringLiteral("31.12.2024 08:01:02"));
    // The comma comes from the snapshot, whereas the default formats below keep the dot under the
    // same locale.
    EXPECT_EQ(valuetext::fromDouble(0.25, formats), QStringLiteral("0,25"));
    // The C library's comma radix must not leak into the digits we take from it.
    EXPECT_EQ(valuetext::fromDouble(1234.5, RegionalFormats()), QStringLiteral("1234.5"));
    EXPECT_EQ(valuetext::fromDouble(2.5e-7, RegionalFormats()), QStringLiteral("2.5E-7"));
}

TEST_F(RegionalFormatsLocale, NamesFromAnEightBitLocale)
{
    // In this locale the C library gives month names as KOI8-R bytes, so they have to be decoded
    // with the locale's charset; read as UTF-8 they would be broken.
    ScopedLocale locale("ru_RU.KOI8-R");
    ASSERT_TRUE(locale.ok());
    RegionalFormats formats;
    formats.shortDateFormat = QStringLiteral("%d %b");
    EXPECT_EQ(formats.formatDate(QDate(2024, 12, 31)), QStringLiteral("31 дек"));
}
