#include "shell/CommandLine.h"

#include "platform/Error.h"

#include <algorithm>
#include <array>

namespace quelvane {

namespace {

// Qt's application object reads these itself (with one or two leading dashes); they belong to the
// monitor and are passed over here.
constexpr std::array QtOptionsWithValue = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet"};
constexpr std::array QtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
constexpr std::array QtOptionsWithEquals = {"qmljsdebugger", "dialogs", "fontengine", "style", "stylesheet"};

template <std::size_t N>
bool among(const std::array<const char*, N>& names, const QString& name)
{
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == QLatin1String(n); });
}

// Whether the argument is one of Qt's options, and whether its value is the next argument.
bool isQtOption(const QString& argument, bool* takesValue)
{
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    if (equals >= 0) {
        *takesValue = false;
        return among(QtOptionsWithEquals, name.left(equals));
    }
    *takesValue = among(QtOptionsWithValue, name);
    return *takesValue || among(QtFlags, name);
}

// The format named anywhere on the line, so that an error on it ends as that format's readers
// expect; csv when none is named or the name is wrong.
CheckFormat formatNamedIn(const QStringList& arguments)
{
    CheckFormat format = CheckFormat::Csv;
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

// The check's options that take a value: `--name VALUE` or `--name=VALUE`.
constexpr std::array CheckOptions = {"--settings", "--format",    "--warning",
                                     "--critical", "--max-lines", "--timeout"};

int wholeNumber(const QString& option, const QString& value, int lowest)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < lowest)
        throw Error(QStringLiteral("option '%1' needs a whole number from %2, not '%3'")
                        .arg(option, QString::number(lowest), value));
    return number;
}

// Sets the check's option from its value; throws Error for a value it cannot take.
void takeCheckOption(CommandLine& line, const QString& option, const QString& value)
{
    if (option == QLatin1String("--settings")) {
        if (value.isEmpty())
            throw Error(QStringLiteral("option '--settings' needs a file name"));
        line.settingsFile = value;
    } else if (option == QLatin1String("--format")) {
        const std::optional<CheckFormat> format = checkFormatNamed(value);
        if (!format)
            throw Error(
                QStringLiteral("unknown format '%1' (csv, tsv, json, nagios or openmetrics)").arg(value));
        line.format = *format;
    } else if (option == QLatin1String("--warning") || option == QLatin1String("--critical")) {
        try {
            (option == QLatin1String("--warning") ? line.warning : line.critical) =
                ThresholdRange::parse(value);
        } catch (const Error& error) {
            throw Error(QStringLiteral("option '%1': %2").arg(option, error.message()));
        }
    } else if (option == QLatin1String("--max-lines")) {
        line.maxLines = wholeNumber(option, value, 0);
    } else {
        line.timeout = std::chrono::seconds(wholeNumber(option, value, 1));
    }
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments)
{
    bool check = false;
    bool help = false;
    bool version = false;
    QString checkOnly; // the first check option given
    CommandLine line;

    try {
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString& argument = arguments[i];
            const auto* const option =
                std::find_if(CheckOptions.begin(), CheckOptions.end(), [&](const char* name) {
                    return argument == QLatin1String(name) ||
                           argument.startsWith(QLatin1String(name) + QLatin1Char('='));
                });
            if (argument == QLatin1String("--check")) {
                check = true;
            } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
                help = true;
            } else if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
                version = true;
            } else if (option != CheckOptions.end()) {
                const QString name = QLatin1String(*option);
                QString value;
                if (argument.size() > name.size())
                    value = argument.mid(name.size() + 1);
                else if (i + 1 < arguments.size())
                    value = arguments[++i];
                else if (name == QLatin1String("--settings"))
                    throw Error(QStringLiteral("option '--settings' needs a file name"));
                else
                    throw Error(QStringLiteral("option '%1' needs a value").arg(name));
                takeCheckOption(line, name, value);
                if (checkOnly.isEmpty())
                    checkOnly = name;
            } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
                bool takesValue = false;
                if (!isQtOption(argument, &takesValue))
                    throw Error(QStringLiteral("unknown option '%1'").arg(argument));
                if (takesValue && ++i >= arguments.size())
                    throw Error(QStringLiteral("option '%1' needs a value").arg(argument));
            } else {
                throw Error(QStringLiteral("unexpected argument '%1'").arg(argument));
            }
        }
        if (!help && !version && !check && !checkOnly.isEmpty())
            throw Error(QStringLiteral("option '%1' works only with '--check'").arg(checkOnly));
    } catch (const Error& error) {
        CommandLine invalid;
        invalid.mode = Invalid;
        invalid.error = error.message();
        invalid.format = formatNamedIn(arguments);
        return invalid;
    }

    if (help)
        line.mode = Help;
    else if (version)
        line.mode = Version;
    else if (check)
        line.mode = Check;
    return line;
}

QString helpText()
{
    return QStringLiteral(
        "Usage: quelvane [--check [--settings FILE] [--format FORMAT] [--warning RANGE]\n"
        "                [--critical RANGE] [--timeout SECONDS] [--max-lines N]]\n"
        "Tray monitor of money transfers waiting to be sent.\n"
        "\n"
        "Without options the monitor starts in the desktop session, with quelvane.ini beside the\n"
        "executable as its settings.\n"
        "\n"
        "  --check            run the statement once without a window and write the result to\n"
        "                     standard output (UTF-8) in the format chosen; why a check failed is\n"
        "                     also on standard error\n"
        "  --settings FILE    with --check: read FILE instead of quelvane.ini beside the executable\n"
        "  --format FORMAT    csv (the default): the field names and rows as comma-separated lines;\n"
        "                     tsv: the same with tabs; json: one object with the rows;\n"
        "                     nagios: a monitoring plugin's status line, performance data and rows;\n"
        "                     openmetrics: metrics for Prometheus or node_exporter's textfile\n"
        "                     collector\n"
        "  --warning RANGE    row counts that give WARNING (default 0: one row or more)\n"
        "  --critical RANGE   row counts that give CRITICAL (none unless given); a RANGE as the\n"
        "                     monitoring plugins write it alerts: 10 above 10 (or below 0), 10:\n"
        "                     below 10, ~:10 above 10, 10:20 outside 10..20, @10:20 inside\n"
        "                     10..20 (so @10: on ten or more)\n"
        "  --timeout SECONDS  end the whole check, connecting included, after SECONDS; a statement\n"
        "                     runs 10 s at most in any case\n"
        "  --max-lines N      nagios format: rows shown below the status line (default 50)\n"
        "  -h, --help         show this help and exit\n"
        "  -v, --version      show the version and exit\n"
        "\n"
        "Exit status of --check, in every format: 0 OK, 1 WARNING (the warning range alerts on\n"
        "the row count), 2 CRITICAL (the critical range does, or the check failed or timed out).\n"
        "A command line that cannot be understood exits 2, or 3 (UNKNOWN) with --format nagios.\n"
        "A reader that closes the output early (as `head` does) leaves the status unchanged;\n"
        "output that cannot be written fails the check (2).\n");
}

QString versionText()
{
    return QStringLiteral("quelvane %1\n").arg(QStringLiteral(QUELVANE_VERSION));
}

} // namespace quelvane
