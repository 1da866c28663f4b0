/*
 * Pins the exact output of a headless check in its CSV, TSV, JSON, Nagios and OpenMetrics forms,
 * the threshold ranges behind its state, and the manual's account of the formats. Most tests build
 * a Fixture, adjust its report and pass it to written, which feeds a writer in the order begin,
 * row, finish and returns the bytes. The writers take the state from the report and do not work it
 * out from the ranges, so a test that changes thresholds sets the state itself where it matters.
 */
#include "check/CheckWriter.h"
#include "check/CheckWriters.h"
#include "check/HeadlessCheck.h"
#include "check/ThresholdRange.h"
#include "data/AdoQuery.h"
#include "platform/Error.h"

#include <functional>
#include <gtest/gtest.h>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVarLengthArray>

using namespace quelvane;

namespace {

using Rows = std::vector<QStringList>;
using Nulls = std::vector<std::pair<int, int>>; // column, row

// A check's report and the rows its writer is given; rows[0] holds the field names.
struct Fixture
{
    // Set apart from the rows: a test may give it a count, state or failure that the rows alone
    // would not produce.
    CheckReport report;
    Rows rows;
    // The row number counts from 1, since rows[0] holds the field names: {2, 1} marks the third
    // cell of the first data row.
    Nulls nulls;
};

// Needs at least the row of field names: rowCount leaves it out, and feed reads rows[0]
// unconditionally. A data row makes the state Warning, in step with the warning range "0", which
// alerts on a count above 0.
Fixture reportOf(const Rows& rows, const Nulls& nulls = {})
{
    Fixture fixture{CheckReport(), rows, nulls};
    CheckReport& report = fixture.report;
    report.caption = QStringLiteral("Desk");
    report.state = rows.size() > 1 ? CheckReport::Warning : CheckReport::Ok;
    report.settingsPath = QStringLiteral("/etc/quelvane/desk.ini");
    report.thresholds.warning = ThresholdRange::parse(QStringLiteral("0"));
    // Chosen to show the rounding: 0.0123 s appears as 12 in JSON's duration_ms and as 0.012s in
    // the Nagios line.
    report.durationSeconds = 0.0123;
    // The instant is midnight UTC on 1 January 2026; with the offset of three hours JSON must show
    // 03:00:00+03:00, while OpenMetrics gives the bare seconds.
    report.checkedAt = QDateTime::fromSecsSinceEpoch(1767225600, Qt::OffsetFromUTC, 3 * 3600);
    report.rowCount = static_cast<int>(rows.size()) - 1;
    return fixture;
}

// A check that failed before fetching a row. The failed flag, the message and the state are
// separate fields, so all three are set here; reportOf would leave the state at Ok for field names
// alone.
Fixture failedReport(const QString& why)
{
    Fixture fixture = reportOf({{QStringLiteral("id")}});
    fixture.report.failed = true;
    fixture.report.errors = {why};
    fixture.report.state = CheckReport::Critical;
    return fixture;
}

// Gives the writer the field names and each row as a check does, then its end; afterRow is
// called with each row's number once the writer has it.
void feed(CheckWriter&& writer, const Fixture& fixture, CheckOutput& out,
          const std::function<void(int)>& afterRow = {})
{
    // Views into the fixture's strings, not copies, so the fixture must outlive the feeding.
    std::vector<QStringView> cells;
    // Not a std::vector<bool>, which packs its bits and has no bool array to make a span of. The
    // next rowAt overwrites this buffer, so a writer has to use a row's flags before it returns.
    QVarLengthArray<bool, 8> nulls;
    auto rowAt = [&](int r) {
        const QStringList& row = fixture.rows[static_cast<std::size_t>(r)];
        cells.assign(row.cbegin(), row.cend());
        nulls.resize(row.size());
        std::fill(nulls.begin(), nulls.end(), false);
        // The whole list is read for each row, and the "or" keeps a hit from being cleared by a
        // later pair with the same column but another row.
        for (const auto& [col, nullRow] : fixture.nulls)
            nulls[col] = nulls[col] || nullRow == r;
    };
    // The field names go to begin without null flags; the data rows start at 1.
    rowAt(0);
    writer.begin(fixture.report, CheckRow{cells, {}}, out);
    for (int r = 1; r < static_cast<int>(fixture.rows.size()); ++r) {
        rowAt(r);
        writer.row(CheckRow{cells, std::span<const bool>(nulls.data(), nulls.size())}, out);
        if (afterRow)
            afterRow(r);
    }
    // The same report goes to begin and finish, so it holds the final state from the start. A test
    // of when something is written must look at the bytes in between, through afterRow.
    writer.finish(fixture.report, out);
}

// What leaves an output.
struct Captured
{
    // Declared before the output, so that it exists for as long as the sink that appends to it.
    QByteArray bytes;
    // The sink holds this object's address, so a Captured must stay where it was made: a copy's
    // output would go on appending to the first one's bytes.
    CheckOutput out{[this](QByteArrayView piece) {
        bytes.append(piece);
        return CheckOutput::Open;
    }};
};

// Takes the writer by rvalue reference so that a test can pass a temporary; each call thus starts
// with a fresh writer.
QByteArray written(CheckWriter&& writer, const Fixture& fixture)
{
    Captured captured;
    feed(std::move(writer), fixture, captured.out);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns one. The bytes are read only after finish.
    EXPECT_EQ(captured.out.finish(), CheckOutput::Open);
    return captured.bytes;
}

// Made from a QChar, since a conversion from a C string would stop at the zero and give an empty
// text.
const QString Nul(QChar(u'\0'));

} // namespace

// A range names the quiet values, ends included, and a leading "@" turns it round: 10 and 20 are
// quiet in "10:20" but alert in "@10:20". A single number starts at 0, so "10" alerts on -1 as
// well as on 11, and "~" stands for no lower end.
TEST(ThresholdRange, AlertsAsThePluginGuidelinesDefine)
{
    struct Case
    {
        const char* range;
        std::vector<double> alerting;
        std::vector<double> quiet;
    };
    const Case cases[] = {
        {"10", {-1, 11}, {0, 10}},
        {"10:", {9, -5}, {10, 1e9}},
        {"~:10", {11}, {-1e9, 10}},
        {"10:20", {9, 21}, {10, 15, 20}},
        {"@10:20", {10, 15, 20}, {9, 21}},
        {"0", {1, 5}, {0}},
        {"1.5:", {1}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        const ThresholdRange range = ThresholdRange::parse(QString::fromLatin1(c.range));
        // The text comes back as it was given, since the Nagios writer copies it into the
        // performance data.
        EXPECT_EQ(range.text(), QString::fromLatin1(c.range));
        for (const double value : c.alerting)
            EXPECT_TRUE(range.alerts(value)) << value;
        for (const double value : c.quiet)
            EXPECT_FALSE(range.alerts(value)) << value;
    }
    // A blank or control character would be copied into the performance data and split its item.
    for (const char* bad : {"", "@", "x", "10:5", "1:2:3", "~", "nan", "inf:", "10 ", " 10", "1\t", "@1:\n2",
                            "5\r", "1:\u200b2", "1\xc2\xa0"}) {
        SCOPED_TRACE(bad);
        // Read as UTF-8, unlike the accepted ranges, because the zero-width space and the no-break
        // space in the list take several bytes each.
        EXPECT_THROW(ThresholdRange::parse(QString::fromUtf8(bad)), Error);
    }
}

// The warning range alerts above 0 and the critical one above 9: 3 breaks only the first, 10
// breaks both and must give Critical. A range that is not set never alerts.
TEST(ThresholdRange, CriticalComesBeforeWarning)
{
    const auto warning = ThresholdRange::parse(QStringLiteral("0"));
    const auto critical = ThresholdRange::parse(QStringLiteral("~:9"));
    EXPECT_EQ(stateFor(0, warning, critical), CheckReport::Ok);
    EXPECT_EQ(stateFor(3, warning, critical), CheckReport::Warning);
    EXPECT_EQ(stateFor(10, warning, critical), CheckReport::Critical);
    EXPECT_EQ(stateFor(10, std::nullopt, std::nullopt), CheckReport::Ok);
}

// The value that the ranges judge is a number only as the value texts write numbers: with the
// regional decimal separator, no blanks, no grouping; its plain text keeps every digit.
TEST(ThresholdRange, ValueIsANumberAsTheValueTextsWriteThem)
{
    // An empty value means that the text must be refused; plain is then null and is not read.
    struct Case
    {
        const char* text;
        char separator;
        std::optional<double> value;
        const char* plain;
    };
    // The separator is whatever character the region sets, even the 'S' of "5S3", and "12.5" is
    // refused where it is a comma. The nineteen digits of 12345678901234567.89 are more than a
    // double keeps, so the plain text cannot be made from the value. "1E999" is refused as beyond
    // a double's range.
    const Case cases[] = {
        {"12", '.', 12, "12"},
        {"-3,25", ',', -3.25, "-3.25"},
        {"125000.5", '.', 125000.5, "125000.5"},
        {"12345678901234567.89", '.', 12345678901234567.89, "12345678901234567.89"},
        {"1.5E-5", '.', 1.5e-5, "0.000015"},
        {"1E15", '.', 1e15, "1000000000000000"},
        {"12.5", ',', std::nullopt, nullptr},
        {"1,234.5", '.', std::nullopt, nullptr},
        {"", '.', std::nullopt, nullptr},
        {" 1", '.', std::nullopt, nullptr},
        {"1 ", '.', std::nullopt, nullptr},
        {"INF", '.', std::nullopt, nullptr},
        {"NAN", '.', std::nullopt, nullptr},
        {"0x10", '.', std::nullopt, nullptr},
        {"1E999", '.', std::nullopt, nullptr},
        {"5S3", 'S', 5.3, "5.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ValueNumber> number =
            valueNumber(QString::fromLatin1(c.text), QLatin1Char(c.separator));
        // Both sides must agree on whether there is a number, which makes the two dereferences
        // below valid once the empty case has been skipped.
        ASSERT_EQ(number.has_value(), c.value.has_value());
        if (!number)
            continue;
        EXPECT_DOUBLE_EQ(number->value, *c.value);
        EXPECT_EQ(number->plain, QString::fromLatin1(c.plain));
    }
}

// CSV keeps a record together by quoting, so the third row's record runs over two lines. TSV has
// no quotes: it escapes tab, line break, backslash and the zero character, and each record stays
// on one line.
TEST(CheckWriters, DelimitedFormatsKeepEachRowOneRecord)
{
    const Fixture report = reportOf({{"id", "note"},
                                     {"1", QStringLiteral("a,b")},
                                     {"2", QStringLiteral("x") + Nul + QStringLiteral("y")},
                                     {"3", QStringLiteral("tab\there\\\nnext")}});
    // The length is given because the expected bytes hold a zero, at which a plain literal would
    // be cut: 8 bytes for the names, 8 for each of the first two rows and 19 for the third make
    // 43.
    EXPECT_EQ(written(CsvWriter(), report),
              QByteArray("id,note\n1,\"a,b\"\n2,\"x\0y\"\n3,\"tab\there\\\nnext\"\n", 43));
    EXPECT_EQ(written(TsvWriter(), report),
              QByteArray("id\tnote\n1\ta,b\n2\tx\\0y\n3\ttab\\there\\\\\\nnext\n"));
    // A failure before the first row leaves the output empty, without even the field names.
    EXPECT_EQ(written(CsvWriter(), failedReport(QStringLiteral("no such table"))), QByteArray());
}

TEST(CheckWriters, JsonIsValidUtf8WithNullsAndEveryField)
{
    // Half of a surrogate pair: a QString can hold it, but UTF-8 has no form for it.
    const QString lone(QChar(0xD800));
    // One character in two UTF-16 units. Placed right after the lone half, it puts two high
    // surrogates in a row, and the writer must replace the first and still join the second to its
    // partner.
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Only the first row's note is flagged as NULL. The second row's payee is a null QString
    // without a flag and must come out as an empty text: the flag decides, not the string.
    const Fixture report = reportOf({{"id", "payee", "note"},
                                     {"1", QStringLiteral("ООО \"Ромашка\""), QString()},
                                     {"2", QString(), QStringLiteral("a") + lone + pair + Nul}},
                                    {{2, 1}});
    const QByteArray bytes = written(JsonWriter(), report);
    // Decoding puts U+FFFD in place of an invalid sequence, so encoding again gives the same bytes
    // only if they were valid.
    EXPECT_TRUE(QString::fromUtf8(bytes).toUtf8() == bytes) << "not valid UTF-8";
    // A lone surrogate's escape is refused by strict readers: U+FFFD stands for it.
    EXPECT_FALSE(bytes.contains("\\ud800")) << bytes.toStdString();
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(bytes, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError)
        << error.errorString().toStdString() << bytes.toStdString();
    EXPECT_EQ(json[QLatin1String("status")], QStringLiteral("waiting"));
    EXPECT_EQ(json[QLatin1String("state")], QStringLiteral("WARNING"));
    EXPECT_EQ(json[QLatin1String("caption")], QStringLiteral("Desk"));
    EXPECT_EQ(json[QLatin1String("fields")].toArray().size(), 3);
    EXPECT_EQ(json[QLatin1String("row_count")], 2);
    EXPECT_EQ(json[QLatin1String("duration_ms")], 12);
    EXPECT_EQ(json[QLatin1String("checked_at")], QStringLiteral("2026-01-01T03:00:00+03:00"));
    EXPECT_TRUE(json[QLatin1String("error")].isNull());
    const QJsonArray rows = json[QLatin1String("rows")].toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toArray()[1], QStringLiteral("ООО \"Ромашка\""));
    EXPECT_TRUE(rows[0].toArray()[2].isNull()) << "NULL";
    EXPECT_EQ(rows[1].toArray()[1], QString()) << "an empty text is not NULL";
    EXPECT_EQ(rows[1].toArray()[2].toString(), QStringLiteral("a\ufffd") + pair + Nul);

    // The report's rowCount is 0 here, yet row_count must be null: a failed check has no count to
    // tell. The rows remain an array, though an empty one.
    const QJsonObject failed =
        QJsonDocument::fromJson(written(JsonWriter(), failedReport(QStringLiteral("line\n\"x\"")))).object();
    EXPECT_EQ(failed[QLatin1String("status")], QStringLiteral("failed"));
    EXPECT_EQ(failed[QLatin1String("error")], QStringLiteral("line\n\"x\""));
    EXPECT_TRUE(failed[QLatin1String("row_count")].isNull());
    EXPECT_TRUE(failed[QLatin1String("rows")].toArray().isEmpty());
}

// A cell is bare in the JSON only where its kind says number or truth value and its text is one
// in JSON's own form; every other text, a number column's "NAN" or a driver's odd text among
// them, stays a string, so the output is always JSON.
TEST(CheckWriters, JsonWritesNumbersAndTruthValuesBare)
{
    // json is the cell as it must stand in the output, its quotes included.
    struct Case
    {
        CellKind kind;
        const char* text;
        const char* json;
    };
    // JSON's number form allows no leading zero as in "007", and wants digits on both sides of the
    // point and after the exponent sign. The last zero of "125000.50" must survive, so the text
    // has to be copied and not written anew from a parsed number.
    const Case cases[] = {
        {CellKind::Number, "125000.50", "125000.50"},
        {CellKind::Number, "-0.5", "-0.5"},
        {CellKind::Number, "0", "0"},
        {CellKind::Number, "1.5E-7", "1.5E-7"},
        {CellKind::Number, "2e+10", "2e+10"},
        {CellKind::Number, "NAN", "\"NAN\""},
        {CellKind::Number, "-INF", "\"-INF\""},
        {CellKind::Number, "007", "\"007\""},
        {CellKind::Number, "1.", "\"1.\""},
        {CellKind::Number, ".5", "\".5\""},
        {CellKind::Number, "-", "\"-\""},
        {CellKind::Number, "1e", "\"1e\""},
        {CellKind::Number, "125000,5", "\"125000,5\""},
        {CellKind::Number, "", "\"\""},
        {CellKind::Boolean, "true", "true"},
        {CellKind::Boolean, "false", "false"},
        {CellKind::Boolean, "True", "\"True\""},
        {CellKind::Text, "12", "\"12\""},
        {CellKind::Text, "true", "\"true\""},
        {CellKind::Text, "2026-12-30T13:45:00", "\"2026-12-30T13:45:00\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString name = QStringLiteral("v");
        const QString text = QString::fromLatin1(c.text);
        // feed passes no cell kinds, so this test builds its rows itself. The views point into
        // name and text, which must live until finish.
        const QStringView nameCell[] = {name};
        const QStringView cell[] = {text};
        const bool notNull[] = {false};
        const CellKind kind[] = {c.kind};
        Fixture fixture = reportOf({{name}});
        // The fixture holds field names alone, which gives a count of 0; the row goes straight to
        // the writer, so the count is set by hand.
        fixture.report.rowCount = 1;
        Captured captured;
        JsonWriter writer;
        writer.begin(fixture.report, CheckRow{nameCell, {}}, captured.out);
        writer.row(CheckRow{cell, notNull, kind}, captured.out);
        writer.finish(fixture.report, captured.out);
        EXPECT_EQ(captured.out.finish(), CheckOutput::Open);
        EXPECT_TRUE(captured.bytes.contains("\"rows\": [\n  [" + QByteArray(c.json) + "]\n]"))
            << captured.bytes.toStdString();
        QJsonParseError error;
        // The line above looks at the cell only; parsing the whole shows that a bare cell leaves
        // valid JSON around it.
        QJsonDocument::fromJson(captured.bytes, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << captured.bytes.toStdString();
    }
    // NULL is null whatever the kind.
    const QString name = QStringLiteral("v");
    // An unflagged empty Number cell is written as "" in the table above, so here only the flag
    // can make it null.
    const QString empty;
    const QStringView nameCell[] = {name};
    const QStringView cell[] = {empty};
    const bool null[] = {true};
    const CellKind kind[] = {CellKind::Number};
    Fixture fixture = reportOf({{name}});
    fixture.report.rowCount = 1;
    Captured captured;
    JsonWriter writer;
    writer.begin(fixture.report, CheckRow{nameCell, {}}, captured.out);
    writer.row(CheckRow{cell, null, kind}, captured.out);
    writer.finish(fixture.report, captured.out);
    EXPECT_EQ(captured.out.finish(), CheckOutput::Open);
    EXPECT_TRUE(captured.bytes.contains("[\n  [null]\n]")) << captured.bytes.toStdString();
}

TEST(CheckWriters, NagiosLinesCannotBeBrokenByAValue)
{
    // Four data rows against a limit of two lines: two are shown and 4 - 2 = 2 are told as "more".
    // The line of field names does not count towards the limit.
    std::vector<QStringList> rows = {{"id", "note"}, {"1", QStringLiteral("a|b\nc")}};
    for (int i = 2; i <= 4; ++i)
        rows.push_back({QString::number(i), QString()});
    Fixture report = reportOf(rows);
    report.report.maxLines = 2;
    // A count of 4 would break this range, yet the line says WARNING, because the writer shows the
    // report's state and only prints the ranges. The '|' in the value must become \x7c, since a
    // bare one starts the performance data.
    report.report.thresholds.critical = ThresholdRange::parse(QStringLiteral("10:"));
    EXPECT_EQ(written(NagiosWriter(), report),
              QByteArray("QUELVANE WARNING - 4 transfers waiting | rows=4;0;10:;0; "
                         "time=0.012s;;;0;\n"
                         "id,note\n"
                         "1,\"a\\x7cb\\nc\"\n"
                         "2,\n"
                         "... and 2 more\n"));

    // With no rows there is nothing below the status line, not even the field names.
    const QByteArray none = written(NagiosWriter(), reportOf({{"id"}}));
    EXPECT_EQ(none, QByteArray("QUELVANE OK - no transfers waiting | rows=0;0;;0; time=0.012s;;;0;\n"));

    // A failed check has no count, so the rows item is left out and only the time remains in the
    // performance data.
    const QByteArray failed = written(NagiosWriter(), failedReport(QStringLiteral("ERROR: x\nLINE 1 | y")));
    EXPECT_EQ(failed, QByteArray("QUELVANE CRITICAL - ERROR: x\\nLINE 1 \\x7c y | time=0.012s;;;0;\n"));

    QByteArray usage;
    CheckOutput out([&](QByteArrayView piece) {
        usage.append(piece);
        return CheckOutput::Open;
    });
    // A usage error comes before there is any report, so it goes straight to the output without
    // begin and finish.
    NagiosWriter().writeUsageError(QStringLiteral("unknown option '--x'"), out);
    out.finish();
    EXPECT_EQ(usage, QByteArray("QUELVANE UNKNOWN - unknown option '--x'\n"));
    // The status differs by format for the same mistake: 3 is UNKNOWN to a Nagios engine, while
    // the CSV writer gives 2.
    EXPECT_EQ(NagiosWriter().usageErrorStatus(), 3);
    EXPECT_EQ(CsvWriter().usageErrorStatus(), 2);
}

// What the status line and the lines below it carry beyond the row count: the value and the
// duration with their ranges, the note and the detail of -v, and nothing below the status line
// with --max-lines 0.
TEST(CheckWriters, NagiosValueTimeDetailAndTheStatusLineAlone)
{
    Fixture count = reportOf({{"n"}, {"12,5"}});
    // A reference into the fixture, so the later change of maxLines also reaches the second
    // writing.
    CheckReport& report = count.report;
    report.thresholds.warning.reset();
    report.thresholds.valueWarning = ThresholdRange::parse(QStringLiteral("10"));
    report.thresholds.timeCritical = ThresholdRange::parse(QStringLiteral("0.01"));
    // The three forms of the value are set apart: the status line shows the regional "12,5", the
    // performance data the plain "12.5".
    report.value = 12.5;
    report.valueText = QStringLiteral("12,5");
    report.valueNumber = QStringLiteral("12.5");
    // Agrees with the ranges set above: 12.5 is over the value's warning limit of 10, and 0.0123 s
    // is over the critical 0.01, which outranks it.
    report.state = CheckReport::Critical;
    report.note = QStringLiteral("settings /etc/q|x.ini");
    report.detail = {QStringLiteral("statement: select\ncount(*)")};
    report.warnings = {QStringLiteral("warning: Timer")};
    // The time enters the status text because it has a range. Below come the names, the row, the
    // warnings and then the detail, and the cell is quoted because its decimal comma is also the
    // delimiter.
    EXPECT_EQ(written(NagiosWriter(), count),
              QByteArray("QUELVANE CRITICAL - value 12,5, took 0.012 s (settings /etc/q\\x7cx.ini) | "
                         "rows=1;;;0; value=12.5;10;;; time=0.012s;;0.01;0;\n"
                         "n\n\"12,5\"\nwarning: Timer\nstatement: select\\ncount(*)\n"));

    // At 0 the names, rows, warnings and detail all go, which leaves the one line break of the
    // status line.
    report.maxLines = 0;
    const QByteArray alone = written(NagiosWriter(), count);
    EXPECT_EQ(alone.count('\n'), 1) << alone.toStdString();

    // With a limit of 0 even the "... and 3 more" line is left out.
    Fixture many = reportOf({{"id"}, {"1"}, {"2"}, {"3"}});
    many.report.maxLines = 0;
    EXPECT_EQ(written(NagiosWriter(), many),
              QByteArray("QUELVANE WARNING - 3 transfers waiting | rows=3;0;;0; time=0.012s;;;0;\n"));

    // No number to judge: UNKNOWN to the engine, a plain failure to every other reader.
    Fixture unjudged = failedReport(QStringLiteral("the value 'abc' is not a number"));
    // The report's state stays Critical; the flag alone makes the Nagios writer say UNKNOWN and
    // return 3, while JSON keeps CRITICAL and 2.
    unjudged.report.valueUnjudged = true;
    unjudged.report.thresholds.valueCritical = ThresholdRange::parse(QStringLiteral("5"));
    EXPECT_EQ(written(NagiosWriter(), unjudged),
              QByteArray("QUELVANE UNKNOWN - the value 'abc' is not a number | time=0.012s;;;0;\n"));
    EXPECT_EQ(NagiosWriter().exitStatus(unjudged.report), 3);
    EXPECT_EQ(JsonWriter().exitStatus(unjudged.report), 2);
    const QJsonObject json = QJsonDocument::fromJson(written(JsonWriter(), unjudged)).object();
    EXPECT_EQ(json[QLatin1String("state")], QStringLiteral("CRITICAL"));
    EXPECT_TRUE(json[QLatin1String("value")].isNull());
}

TEST(CheckWriters, OpenMetricsLabelsAreEscaped)
{
    Fixture report = reportOf({{"id"}, {"1"}});
    report.report.caption = QStringLiteral("a \"b\" \\ c\nd");
    // A label without a value is still written, as desk="".
    report.report.labels = {{QStringLiteral("env"), QStringLiteral("prod \"eu\"")},
                            {QStringLiteral("desk"), {}}};
    // The order is fixed: caption, settings, then the user's labels as given. Quote, backslash and
    // line break are each escaped, so a value can neither end its label nor its line.
    const QByteArray labels = "{caption=\"a \\\"b\\\" \\\\ c\\nd\",settings=\"/etc/quelvane/desk.ini\","
                              "env=\"prod \\\"eu\\\"\",desk=\"\"}";
    const QByteArray bytes = written(OpenMetricsWriter(), report);
    // The line break in front ties the match to the start of a line, so that a mention of the name
    // within another line does not count.
    EXPECT_TRUE(bytes.contains("\nquelvane_rows" + labels + " 1\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\nquelvane_check_success" + labels + " 1\n"));
    EXPECT_TRUE(bytes.contains("\nquelvane_last_check_timestamp_seconds" + labels + " 1767225600.000\n"));
    EXPECT_FALSE(bytes.contains("quelvane_value")) << "no value without a range on it";
    EXPECT_TRUE(bytes.endsWith("# EOF\n"));

    Fixture failed = failedReport(QStringLiteral("gone \"away\""));
    // Left without its closing brace, so that the reason label can follow in the failure metric.
    const QByteArray own = "{caption=\"Desk\",settings=\"/etc/quelvane/desk.ini\"";
    const QByteArray failure = written(OpenMetricsWriter(), failed);
    EXPECT_FALSE(failure.contains("quelvane_rows{")) << "no row count from a failed check";
    EXPECT_TRUE(failure.contains("\nquelvane_check_success" + own + "} 0\n")) << failure.toStdString();
    EXPECT_TRUE(
        failure.contains("\nquelvane_check_failure_info" + own + ",reason=\"gone \\\"away\\\"\"} 1\n"));
    // Written, the metrics tell the state: the check has done its part.
    EXPECT_EQ(OpenMetricsWriter().exitStatus(failed.report), 0);

    // The same kind of report as at the start of the test, but now with a range on the value,
    // which is what makes quelvane_value appear.
    Fixture value = reportOf({{"n"}, {"7"}});
    value.report.thresholds.valueCritical = ThresholdRange::parse(QStringLiteral("5"));
    value.report.value = 7;
    value.report.valueNumber = QStringLiteral("7");
    EXPECT_TRUE(written(OpenMetricsWriter(), value).contains("\nquelvane_value" + own + "} 7\n"));
}

// A reader that goes away ends the writing: nothing more is produced or sent.
TEST(CheckWriters, OutputStopsWhenTheReaderCloses)
{
    // About 289 kB of CSV, of which the sink must see only the first piece.
    std::vector<QStringList> rows = {{"id"}};
    for (int i = 0; i < 50000; ++i)
        rows.push_back({QString::number(i)});
    const Fixture report = reportOf(rows);
    int pieces = 0;
    CheckOutput out([&](QByteArrayView) {
        ++pieces;
        return CheckOutput::ClosedByReader;
    });
    // Calls feed directly, because written expects the output to be still open at the end. feed
    // goes on handing over rows after the reader has closed, and the output has to drop them.
    feed(CsvWriter(), report, out);
    EXPECT_EQ(out.finish(), CheckOutput::ClosedByReader);
    EXPECT_EQ(pieces, 1);
}

// The rows leave as they are fetched, whatever the ranges; the state follows them, so that a
// failure after rows have left gives a state that the exit status agrees with.
TEST(CheckWriters, JsonRowsLeaveAtOnceAndTheStateFollowsThem)
{
    // Rows of 20000 characters: by the fourth, some 80000 have been handed over, enough that part
    // of them must have left.
    Rows rows = {{"id", "note"}};
    for (int i = 1; i <= 12; ++i)
        rows.push_back({QString::number(i), QString(20000, QLatin1Char('x'))});
    Fixture fixture = reportOf(rows);
    // Without the warning range, 12 rows are Ok. After four rows the count would still be
    // critical, so a state written that early could be wrong.
    fixture.report.thresholds.warning.reset();
    fixture.report.thresholds.critical = ThresholdRange::parse(QStringLiteral("10:")); // critical below 10
    fixture.report.state = CheckReport::Ok;

    Captured json;
    feed(JsonWriter(), fixture, json.out, [&](int row) {
        if (row == 4) {
            EXPECT_FALSE(json.bytes.isEmpty()) << "the rows wait for nothing";
            EXPECT_FALSE(json.bytes.contains("\"state\"")) << json.bytes.left(200).toStdString();
        }
    });
    json.out.finish();
    const QJsonObject ok = QJsonDocument::fromJson(json.bytes).object();
    EXPECT_EQ(ok[QLatin1String("state")], QStringLiteral("OK"));
    EXPECT_EQ(ok[QLatin1String("rows")].toArray().size(), 12);

    // The same twelve rows, now with a failure at the end. The report still counts 12, but
    // row_count must be null while the rows already written stay.
    Fixture failed = fixture;
    failed.report.thresholds.critical.reset();
    failed.report.failed = true;
    failed.report.errors = {QStringLiteral("server closed the connection")};
    failed.report.state = CheckReport::Critical;
    Captured closed;
    feed(JsonWriter(), failed, closed.out);
    closed.out.finish();
    QJsonParseError error;
    const QJsonObject end = QJsonDocument::fromJson(closed.bytes, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(end[QLatin1String("error")], QStringLiteral("server closed the connection"));
    EXPECT_EQ(end[QLatin1String("status")], QStringLiteral("failed"));
    EXPECT_EQ(end[QLatin1String("state")], QStringLiteral("CRITICAL"));
    EXPECT_TRUE(end[QLatin1String("row_count")].isNull());
    EXPECT_EQ(end[QLatin1String("rows")].toArray().size(), 12);
    EXPECT_EQ(closed.bytes.count("\"state\""), 1) << "no state went out before the failure";

    // 13 line breaks: the field names and the twelve rows. CSV has no place for the message, so a
    // failure after the rows adds nothing to the output.
    Captured csv;
    feed(CsvWriter(), failed, csv.out);
    csv.out.finish();
    EXPECT_EQ(csv.bytes.count('\n'), 13) << "the rows that left stay; the status tells the failure";
}

// The manual is written by hand: it names the formats of the table, the default marked, and the
// defaults the program uses.
TEST(CheckManual, TellsTheFormatsAndDefaultsOfTheProgram)
{
    // The variable must name the source tree; when it is not set, the path starts at the root and
    // the open is expected to fail with the file's name in the message.
    QFile file(qEnvironmentVariable("QUELVANE_SOURCE_DIR") + QStringLiteral("/packaging/quelvane.1"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Compares the whole line, so a change of the option's markup in the manual stops the test at
    // the next check instead of giving an empty list.
    const qsizetype start = lines.indexOf(QStringLiteral(".BI \\-\\-format \" format\""));
    ASSERT_GE(start, 0);
    // The formats are listed as ".B name", then "(what it writes".
    QStringList listed;
    QString markedDefault;
    // The next .TP starts another option and ends the list; the bound on i + 1 keeps the look at
    // the following line within the file.
    for (qsizetype i = start + 1; i + 1 < lines.size() && lines[i] != QLatin1String(".TP"); ++i) {
        if (lines[i].startsWith(QLatin1String(".B ")) && lines[i + 1].startsWith(QLatin1Char('('))) {
            // Drops the three characters of ".B ".
            listed.append(lines[i].mid(3));
            if (lines[i + 1].startsWith(QLatin1String("(the default")))
                markedDefault = lines[i].mid(3);
        }
    }
    QStringList names;
    QString defaultName;
    for (const CheckFormatName& format : checkFormats()) {
        names.append(QLatin1String(format.name));
        if (format.format == DefaultCheckFormat)
            defaultName = QLatin1String(format.name);
    }
    // The lists are compared in order, so the manual must name the formats in the order of the
    // program's table.
    EXPECT_EQ(listed, names);
    EXPECT_EQ(markedDefault, defaultName);

    // The lines are joined with their breaks, so each phrase sought below must stand on one line
    // of the manual: wrapping it there fails the test even if the number is right.
    const QString text = lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("below the status line (default %1)").arg(DefaultMaxLines)));
    EXPECT_TRUE(text.contains(
        QStringLiteral("a statement runs %1 seconds at most").arg(AdoQuery::DefaultCommandTimeout.count())));
}
