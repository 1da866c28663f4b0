/*
 * Turns the program's arguments into a CommandLine and writes the help and version texts. One
 * table of options drives the parser, the error texts and the help. CommandLine::parse walks the
 * arguments once: each recognised option stores its value in the CommandLine and marks the
 * requested mode in an Asked, while Qt's own options are stepped over. Only after the walk are the
 * modes weighed, so options may come in any order. A bad argument is thrown as an Error inside and
 * leaves parse as a CommandLine in Invalid mode, carrying the message and the output format to
 * report it in.
 */
#include "shell/CommandLine.h"

#include "data/AdoQuery.h"
#include "platform/Error.h"

#include <algorithm>
#include <array>
#include <QRegularExpression>

namespace quelvane {

namespace {

// Qt's application object reads these itself (with one or two leading dashes); they belong to the
// monitor and are passed over here.
constexpr std::array QtOptionsWithValue = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet"};
constexpr std::array QtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
// These carry their value after '=' in the same argument. style and stylesheet are in both lists
// because "-style fusion" and "-style=fusion" are both accepted.
constexpr std::array QtOptionsWithEquals = {"qmljsdebugger", "dialogs", "fontengine", "style", "stylesheet"};

// N is deduced, so the lists may differ in length. The comparison is exact and case-sensitive.
template <std::size_t N>
bool among(const std::array<const char*, N>& names, const QString& name)
{
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == QLatin1String(n); });
}

// Whether the argument is one of Qt's options, and whether its value is the next argument.
bool isQtOption(const QString& argument, bool* takesValue)
{
    // One or two dashes are cut off, so "-platform" and "--platform" both become "platform".
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    // With '=' the value is already inside the argument, so the caller must not skip the next one.
    // For "-style=fusion" the name looked up is "style"; "-platform=xcb" is not recognised, as
    // platform takes its value only as a separate argument.
    if (equals >= 0) {
        *takesValue = false;
        return among(QtOptionsWithEquals, name.left(equals));
    }
    *takesValue = among(QtOptionsWithValue, name);
    return *takesValue || among(QtFlags, name);
}

enum class Option
{
    Check,
    Settings,
    Udl,
    SqlFile,
    Format,
    Warning,
    Critical,
    ValueWarning,
    ValueCritical,
    TimeWarning,
    TimeCritical,
    Timeout,
    MaxLines,
    Label,
    Verbose,
    Help,
    Version
};

// Every option once: the parser, its error texts and the help are made from this table.
struct OptionRow
{
    // Ties the row to its case in take() and to the special cases in helpOf().
    Option id;
    // Written with its two dashes, because longOption compares it with the text as typed.
    const char* name;
    char shortName;    // 0: none
    const char* value; // what the help calls the value; nullptr for a flag
    const char* needs; // what the value must be, for the error text
    // True for an option that is an error without --check, unless --help or --version is given
    // too.
    bool checkOnly;
    const char* help; // lines of the help, '\n' between them; %1 the default (see helpOf)
};

// The help lists the rows in this order. Lookups return the first match, so long names and short
// letters must stay unique. A %1 in a help text is replaced only for the rows helpOf handles; in
// another row it would be printed as it stands.
constexpr OptionRow Options[] = {
    {Option::Check, "--check", 0, nullptr, nullptr, false,
     "run the statement once without a window and write the result to\n"
     "standard output (UTF-8) in the format chosen"},
    {Option::Settings, "--settings", 0, "FILE", "a file name", true,
     "read FILE instead of quelvane.ini beside the executable"},
    {Option::Udl, "--udl", 0, "FILE", "a file name", true,
     "the data-link file, instead of the settings' UDL"},
    {Option::SqlFile, "--sqlfile", 0, "FILE", "a file name", true,
     "the statement file, instead of the settings' Sqlfile"},
    {Option::Format, "--format", 0, "FORMAT", "a format", true, nullptr}, // from the formats' table
    {Option::Warning, "--warning", 'w', "RANGE", "a range", true,
     "row counts that give WARNING (default 0: one row or more, unless a\n"
     "value range is given)"},
    {Option::Critical, "--critical", 'c', "RANGE", "a range", true,
     "row counts that give CRITICAL (none unless given); a RANGE as the\n"
     "monitoring plugins write it alerts: 10 above 10 (or below 0), 10:\n"
     "below 10, ~:10 above 10, 10:20 outside 10..20, @10:20 inside\n"
     "10..20 (so @10: on ten or more)"},
    {Option::ValueWarning, "--value-warning", 0, "RANGE", "a range", true,
     "the first row's first value that gives WARNING, as check_pgsql's\n"
     "-W and check_mysql_query's -w do"},
    {Option::ValueCritical, "--value-critical", 0, "RANGE", "a range", true,
     "the value that gives CRITICAL; no row or no number there is UNKNOWN\n"
     "with --format nagios and a failed check otherwise"},
    {Option::TimeWarning, "--time-warning", 0, "RANGE", "a range", true,
     "seconds the check took that give WARNING"},
    {Option::TimeCritical, "--time-critical", 0, "RANGE", "a range", true,
     "seconds the check took that give CRITICAL"},
    {Option::Timeout, "--timeout", 't', "SECONDS", "a whole number from 1", true,
     "end the whole check, connecting included, after SECONDS; a statement\n"
     "runs %1 s at most in any case"},
    {Option::MaxLines, "--max-lines", 0, "N", "a whole number from 0", true,
     "nagios format: rows shown below the status line (default %1);\n"
     "0: the status line alone"},
    {Option::Label, "--label", 0, "NAME=VALUE", "NAME=VALUE", true,
     "openmetrics format: a label of the engine's own on every series\n"
     "(repeatable)"},
    {Option::Verbose, "--verbose", 'v', nullptr, nullptr, true,
     "more detail in the output (repeatable up to 3, as -vvv); the state\n"
     "stays the same"},
    {Option::Help, "--help", 'h', nullptr, nullptr, false, "show this help and exit"},
    {Option::Version, "--version", 'V', nullptr, nullptr, false, "show the version and exit"},
};

// Names must match in full, with no abbreviations: "--warn" does not find "--warning". Null means
// the option is not in the table.
const OptionRow* longOption(QStringView name)
{
    for (const OptionRow& row : Options) {
        if (name == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

const OptionRow* shortOption(QChar name)
{
    for (const OptionRow& row : Options) {
        // Rows without a short form hold 0 and are skipped, so a null character in an argument
        // cannot match them.
        if (row.shortName != 0 && name == QLatin1Char(row.shortName))
            return &row;
    }
    return nullptr;
}

// The format named anywhere on the line, so that an error on it ends as that format's readers
// expect; the default when none is named or the name is wrong.
CheckFormat formatNamedIn(const QStringList& arguments)
{
    // Works on the raw arguments, because parsing may have stopped before it reached --format.
    // Where several valid formats are named the last one wins, and an unknown name leaves the
    // earlier choice in place.
    CheckFormat format = DefaultCheckFormat;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name;
        if (arguments[i] == QLatin1String("--format") && i + 1 < arguments.size())
            name = arguments[i + 1];
        else if (arguments[i].startsWith(QLatin1String("--format=")))
            name = arguments[i].mid(9);
        if (const std::optional<CheckFormat> named = checkFormatNamed(name))
            format = *named;
    }
    return format;
}

// Built here but thrown by the caller. The texts go into one arg() call, which fills the places in
// a single pass, so a "%1" typed by the user is not replaced in turn.
Error wrongValue(const QString& typed, const OptionRow& row, const QString& value)
{
    return Error(
        QStringLiteral("option '%1' needs %2, not '%3'").arg(typed, QLatin1String(row.needs), value));
}

int wholeNumber(const QString& typed, const OptionRow& row, const QString& value, int lowest)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    // toInt gives 0 for text that is no number or does not fit an int, so ok has to be tested as
    // well as the bound. With lowest 1 a typed "0" is refused; with lowest 0 it is accepted.
    if (!ok || number < lowest)
        throw wrongValue(typed, row, value);
    return number;
}

ThresholdRange range(const QString& typed, const QString& value)
{
    // The parser of ranges does not know which option it serves, so its message is thrown again
    // with the option's name in front.
    try {
        return ThresholdRange::parse(value);
    } catch (const Error& error) {
        throw Error(QStringLiteral("option '%1': %2").arg(typed, error.message()));
    }
}

// NAME=VALUE, the name as Prometheus takes label names and none that the check gives itself.
void addLabel(CommandLine& line, const QString& typed, const OptionRow& row, const QString& value)
{
    // Static, so the pattern is built once however many labels are given.
    static const QRegularExpression LabelNamePattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // The first '=' divides name from value, so "env=a=b" gives the label env with the value
    // "a=b". A position of 0 is an empty name and -1 a missing '='; both are refused. An empty
    // value, as in "env=", is accepted.
    const qsizetype equals = value.indexOf(QLatin1Char('='));
    const QString name = value.left(equals);
    if (equals <= 0)
        throw wrongValue(typed, row, value);
    if (!LabelNamePattern.match(name).hasMatch() || name.startsWith(QLatin1String("__")))
        throw Error(QStringLiteral("option '%1': '%2' is not a label name (a letter or _, then letters, "
                                   "digits or _; not __ first)")
                        .arg(typed, name));
    if (checkOwnLabels().contains(name))
        throw Error(QStringLiteral("option '%1': the label '%2' is the check's own").arg(typed, name));
    // Unlike the other options, which overwrite an earlier value, labels add up, so a repeated
    // name has to be refused here.
    for (const auto& label : line.labels) {
        if (label.first == name)
            throw Error(QStringLiteral("option '%1': the label '%2' is given twice").arg(typed, name));
    }
    line.labels.emplace_back(name, value.mid(equals + 1));
}

// Sets the check's option from its value; throws Error for a value it cannot take.
void take(CommandLine& line, const OptionRow& row, const QString& typed, const QString& value)
{
    CheckThresholds& ranges = line.thresholds;
    switch (row.id) {
    case Option::Settings:
    case Option::Udl:
    case Option::SqlFile:
        // An empty name must not get through: runCheck reads an empty settingsFile as "use the
        // default file", so "--settings=" would quietly check with other settings than the caller
        // meant.
        if (value.isEmpty())
            throw Error(QStringLiteral("option '%1' needs %2").arg(typed, QLatin1String(row.needs)));
        (row.id == Option::Settings ? line.settingsFile
         : row.id == Option::Udl    ? line.udlFile
                                    : line.sqlFile) = value;
        break;
    case Option::Format:
        if (const std::optional<CheckFormat> format = checkFormatNamed(value))
            line.format = *format;
        else
            throw Error(QStringLiteral("unknown format '%1' (%2)").arg(value, checkFormatNames()));
        break;
    case Option::Warning:
        ranges.warning = range(typed, value);
        break;
    case Option::Critical:
        ranges.critical = range(typed, value);
        break;
    case Option::ValueWarning:
        ranges.valueWarning = range(typed, value);
        break;
    case Option::ValueCritical:
        ranges.valueCritical = range(typed, value);
        break;
    case Option::TimeWarning:
        ranges.timeWarning = range(typed, value);
        break;
    case Option::TimeCritical:
        ranges.timeCritical = range(typed, value);
        break;
    case Option::Timeout:
        line.timeout = std::chrono::seconds(wholeNumber(typed, row, value, 1));
        break;
    case Option::MaxLines:
        line.maxLines = wholeNumber(typed, row, value, 0);
        break;
    case Option::Label:
        addLabel(line, typed, row, value);
        break;
    case Option::Verbose:
        // Counts repeats up to 3, so -vvvv gives the same as -vvv.
        line.verbosity = std::min(line.verbosity + 1, 3);
        break;
    // Nothing to store for these: takeOption records them in Asked, and parse chooses the mode
    // from there.
    case Option::Check:
    case Option::Help:
    case Option::Version:
        break;
    }
}

// What the arguments ask for, before the modes are weighed.
struct Asked
{
    bool check = false;
    bool help = false;
    bool version = false;
    // Kept apart from the range itself, so that parse can tell a typed --warning from none and add
    // its default only in the second case.
    bool warningGiven = false;
    QString checkOnly; // the first check option given, as typed
};

void takeOption(CommandLine& line, Asked& asked, const OptionRow& row, const QString& typed,
                const QString& value)
{
    // The value is taken first; if it is refused, the exception leaves before anything is recorded
    // in asked.
    take(line, row, typed, value);
    asked.check = asked.check || row.id == Option::Check;
    asked.help = asked.help || row.id == Option::Help;
    asked.version = asked.version || row.id == Option::Version;
    asked.warningGiven = asked.warningGiven || row.id == Option::Warning;
    // Only the first one is kept, for the message that it needs --check.
    if (row.checkOnly && asked.checkOnly.isEmpty())
        asked.checkOnly = typed;
}

// -vvv, -vh: flags given together.
void takeFlags(CommandLine& line, Asked& asked, const QString& argument)
{
    for (qsizetype i = 1; i < argument.size(); ++i) {
        const OptionRow* row = shortOption(argument[i]);
        // A letter that needs a value cannot stand in a group after a flag: "-vw" is refused as a
        // whole, although "-w5" by itself is read as -w with the value 5.
        if (!row || row->value)
            throw Error(QStringLiteral("unknown option '%1'").arg(argument));
        takeOption(line, asked, *row, QStringLiteral("-") + argument[i], QString());
    }
}

// Each argument is tried first as one of the table's options, then as one of Qt's, and is
// otherwise an error. The index also moves past a value that stands in the next argument, so such
// a value is never read as an option.
void parseArguments(const QStringList& arguments, CommandLine& line, Asked& asked)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const OptionRow* row = nullptr;
        QString typed;
        // Unset means no value was attached, so the next argument is used. An attached but empty
        // value, as in "--settings=", is set and empty, and does not swallow the next argument.
        std::optional<QString> value;
        bool takesValue = false;
        if (argument.startsWith(QLatin1String("--"))) {
            // Without '=' the position is -1, and left(-1) returns the whole argument.
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            typed = argument.left(equals);
            row = longOption(typed);
            // An unknown name is no error yet: "--style=fusion" leaves row null and is recognised
            // as Qt's further down.
            if (row && equals >= 0) {
                if (!row->value)
                    throw Error(QStringLiteral("option '%1' takes no value").arg(typed));
                value = argument.mid(equals + 1);
            }
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1 &&
                   !(argument.size() > 2 && isQtOption(argument, &takesValue))) {
            // Qt's longer options were kept out by the condition above. Without it "-widgetcount"
            // would be read as -w with the range "idgetcount".
            row = shortOption(argument[1]);
            typed = argument.left(2);
            if (row && !row->value) {
                // takeFlags handles the whole argument, its first letter included, so nothing is
                // left to do for it here.
                takeFlags(line, asked, argument);
                continue;
            }
            // A value may be attached to the letter: "-w10:" gives "10:".
            if (row && argument.size() > 2)
                value = argument.mid(2);
        }
        // Left here are plain words, a lone "-", Qt's options and unknown ones.
        if (!row) {
            if (!argument.startsWith(QLatin1Char('-')) || argument.size() == 1)
                throw Error(QStringLiteral("unexpected argument '%1'").arg(argument));
            if (!isQtOption(argument, &takesValue))
                throw Error(QStringLiteral("unknown option '%1'").arg(argument));
            // The value of a Qt option is stepped over unread. The index moves only when the
            // option takes a value, and a missing one is an error.
            if (takesValue && ++i >= arguments.size())
                throw Error(QStringLiteral("option '%1' needs a value").arg(argument));
            continue;
        }
        if (row->value && !value) {
            if (i + 1 >= arguments.size())
                throw Error(QStringLiteral("option '%1' needs %2").arg(typed, QLatin1String(row->needs)));
            // The next argument is taken as it stands, even when it begins with a dash.
            value = arguments[++i];
        }
        takeOption(line, asked, *row, typed, value.value_or(QString()));
    }
}

// The option's help with what is set elsewhere filled in: the formats from their table, the defaults
// from where they are used.
QString helpOf(const OptionRow& row)
{
    // Has to come before row.help is used: this row has no text of its own.
    if (row.id == Option::Format)
        return checkFormatHelp();
    QString help = QString::fromLatin1(row.help);
    if (row.id == Option::Timeout)
        return help.arg(AdoQuery::DefaultCommandTimeout.count());
    if (row.id == Option::MaxLines)
        return help.arg(DefaultMaxLines);
    // The other texts have no place to fill, and arg() on such a text would print a Qt warning.
    return help;
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine line;
    Asked asked;
    try {
        parseArguments(arguments, line, asked);
        // Tested after the whole line is read, so "--warning 5 --check" is as good as the other
        // order.
        if (!asked.help && !asked.version && !asked.check && !asked.checkOnly.isEmpty())
            throw Error(QStringLiteral("option '%1' works only with '--check'").arg(asked.checkOnly));
    } catch (const Error& error) {
        // A fresh object, so that no values stored before the error are passed on with it.
        CommandLine invalid;
        invalid.mode = Invalid;
        invalid.error = error.message();
        invalid.format = formatNamedIn(arguments);
        return invalid;
    }
    // With neither --warning nor a value range, the range "0" makes one waiting row a WARNING.
    // Once a value range is given the row count is not judged by default, as the value decides
    // instead.
    if (!asked.warningGiven && !line.thresholds.onValue())
        line.thresholds.warning = ThresholdRange::parse(QStringLiteral("0"));

    // The order settles mixed requests: --help wins over --version, and both win over --check.
    // With none of them the mode keeps its initial value.
    if (asked.help)
        line.mode = Help;
    else if (asked.version)
        line.mode = Version;
    else if (asked.check)
        line.mode = Check;
    return line;
}

QString helpText()
{
    // The left column of an option. The six spaces are as wide as "  -w, ", so the long names line
    // up whether or not there is a short form.
    const auto left = [](const OptionRow& row) {
        QString text = row.shortName ? QStringLiteral("  -%1, ").arg(QLatin1Char(row.shortName))
                                     : QStringLiteral("      ");
        text.append(QLatin1String(row.name));
        if (row.value)
            text.append(QLatin1Char(' ')).append(QLatin1String(row.value));
        return text;
    };
    // The column fits the longest entry plus a gap of two: "      --value-critical RANGE" has 28
    // characters, so the help texts begin after 30.
    qsizetype width = 0;
    for (const OptionRow& row : Options)
        width = std::max(width, left(row).size() + 2);

    QString text = QStringLiteral("Usage: quelvane [--check [OPTION]...]\n"
                                  "Tray monitor of money transfers waiting to be sent.\n"
                                  "\n"
                                  "Without options the monitor starts in the desktop session, with "
                                  "quelvane.ini beside the\n"
                                  "executable as its settings. The options but --help and --version "
                                  "work only with --check.\n"
                                  "\n");
    for (const OptionRow& row : Options) {
        // split returns at least one element, even for an empty text, so front() has something to
        // read.
        const QStringList lines = helpOf(row).split(QLatin1Char('\n'));
        text.append(left(row).leftJustified(width)).append(lines.front()).append(QLatin1Char('\n'));
        // Further lines are indented by the full column, to stand under the first.
        for (qsizetype i = 1; i < lines.size(); ++i)
            text.append(QString(width, QLatin1Char(' '))).append(lines[i]).append(QLatin1Char('\n'));
    }
    // Written out by hand, unlike the option list, so a change to the exit statuses or to where
    // failures are reported has to be repeated here.
    text.append(QStringLiteral(
        "\n"
        "Exit status of --check: 0 OK, 1 WARNING (a warning range alerts), 2 CRITICAL (a critical\n"
        "range alerts, or the check failed or timed out), 3 UNKNOWN (nagios format: the value cannot\n"
        "be judged, the command line cannot be understood, or --help and --version). With\n"
        "--format openmetrics the state is in the metrics: 0 once they are written, a failed check\n"
        "included, 2 only when none could be. A command line that cannot be understood exits 2\n"
        "(3 with nagios). Why a check failed is written in the nagios, json and openmetrics output\n"
        "itself, and to standard error with csv and tsv. A reader that closes the output early (as\n"
        "`head` does) leaves the status unchanged; output that cannot be written fails the check.\n"));
    return text;
}

QString versionText()
{
    // QUELVANE_VERSION must expand to a string literal, as QStringLiteral takes nothing else.
    return QStringLiteral("quelvane %1\n").arg(QStringLiteral(QUELVANE_VERSION));
}

} // namespace quelvane
