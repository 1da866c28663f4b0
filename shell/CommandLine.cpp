#include "shell/CommandLine.h"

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

template <std::size_t N> bool among(const std::array<const char*, N>& names, const QString& name)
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

CommandLine invalid(const QString& error)
{
    CommandLine line;
    line.mode = CommandLine::Invalid;
    line.error = error;
    return line;
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments)
{
    bool check = false;
    bool help = false;
    bool version = false;
    bool settingsGiven = false;
    QString settings;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--check")) {
            check = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            help = true;
        } else if (argument == QLatin1String("--version") || argument == QLatin1String("-v")) {
            version = true;
        } else if (argument == QLatin1String("--settings") ||
                   argument.startsWith(QLatin1String("--settings="))) {
            if (argument.size() > 10) {
                settings = argument.mid(11);
            } else if (i + 1 < arguments.size()) {
                settings = arguments[++i];
            } else {
                return invalid(QStringLiteral("option '--settings' needs a file name"));
            }
            if (settings.isEmpty())
                return invalid(QStringLiteral("option '--settings' needs a file name"));
            settingsGiven = true;
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            bool takesValue = false;
            if (!isQtOption(argument, &takesValue))
                return invalid(QStringLiteral("unknown option '%1'").arg(argument));
            if (takesValue && ++i >= arguments.size())
                return invalid(QStringLiteral("option '%1' needs a value").arg(argument));
        } else {
            return invalid(QStringLiteral("unexpected argument '%1'").arg(argument));
        }
    }

    CommandLine line;
    if (help) {
        line.mode = Help;
    } else if (version) {
        line.mode = Version;
    } else if (check) {
        line.mode = Check;
        line.settingsFile = settings;
    } else if (settingsGiven) {
        return invalid(QStringLiteral("option '--settings' works only with '--check'"));
    }
    return line;
}

QString helpText()
{
    return QStringLiteral(
        "Usage: quelvane [--check [--settings FILE]]\n"
        "Tray monitor of money transfers waiting to be sent.\n"
        "\n"
        "Without options the monitor starts in the desktop session, with quelvane.ini beside the\n"
        "executable as its settings.\n"
        "\n"
        "  --check            run the statement once without a window and write the field names and\n"
        "                     rows to standard output as comma-separated lines (UTF-8); exit status\n"
        "                     0: no rows, 1: rows (transfers waiting), 2: the check failed (why on\n"
        "                     standard error)\n"
        "  --settings FILE    with --check: read FILE instead of quelvane.ini beside the executable\n"
        "  -h, --help         show this help and exit\n"
        "  -v, --version      show the version and exit\n");
}

QString versionText()
{
    return QStringLiteral("quelvane %1\n").arg(QStringLiteral(QUELVANE_VERSION));
}

} // namespace quelvane
