/*
 * Brings up the accessibility bus of a test session and reads a program's accessible tree, both
 * through outside processes. start() runs the launcher in the session's environment and returns
 * once the bus answers. tree() then runs a Python script in that same environment and turns its
 * output, one JSON object a line, into nodes in the order printed.
 */
#include "AccessibleTree.h"

#include "support/TestSupport.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace quelvane::e2e {

namespace {

const QString Launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString Reader = QStringLiteral(E2E_ACCESSIBLE_TREE);
// pyatspi is Debian's, for Debian's interpreter, whichever python3 comes first on PATH.
const QString Python = QStringLiteral("/usr/bin/python3");

} // namespace

QStringList AccessibilityBus::missingTools()
{
    QStringList missing;
    if (!QFileInfo(Launcher).isExecutable())
        missing << QStringLiteral("at-spi-bus-launcher (package at-spi2-core)");
    // Importing the module with the interpreter tree() uses proves that it loads there, which
    // looking for a package would not.
    if (!runClient(Python, {QStringLiteral("-c"), QStringLiteral("import pyatspi")},
                   QProcessEnvironment::systemEnvironment(), 20s))
        missing << QStringLiteral("pyatspi (package python3-pyatspi)");
    return missing;
}

bool AccessibilityBus::start()
{
    m_launcher = std::make_unique<Child>(Launcher, QStringList{QStringLiteral("--launch-immediately")},
                                         m_session.environment(), m_session.folder(),
                                         m_session.folder() + QStringLiteral("/at-spi.log"));
    // A started launcher may not serve its bus name yet, so a real call is repeated until one
    // succeeds.
    const auto answers = [this] {
        return runClient(toolPath(QStringLiteral("gdbus")),
                         {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                          QStringLiteral("org.a11y.Bus"), QStringLiteral("--object-path"),
                          QStringLiteral("/org/a11y/bus"), QStringLiteral("--method"),
                          QStringLiteral("org.a11y.Bus.GetAddress")},
                         m_session.environment(), 5s)
            .has_value();
    };
    if (!m_launcher->started() || !test::waitFor(answers)) {
        m_error = QStringLiteral("the accessibility bus did not come up (see at-spi.log)");
        return false;
    }
    return true;
}

std::optional<QList<AccessibleNode>> AccessibilityBus::tree(qint64 pid, const QStringList& press) const
{
    // Each name gets its own flag: pid 41 with {"Print"} gives the script 41 --press Print.
    QStringList arguments{Reader, QString::number(pid)};
    for (const QString& name : press)
        arguments << QStringLiteral("--press") << name;
    const std::optional<QByteArray> out = runClient(Python, arguments, m_session.environment(), 30s);
    // Differs from an empty list: on nullopt the test's treeWhen() keeps its presses for the next
    // try.
    if (!out)
        return std::nullopt;
    QList<AccessibleNode> nodes;
    for (const QByteArray& line : out->split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // Drops the empty piece after a final newline and any line that is not a JSON object.
        if (o.isEmpty())
            continue;
        nodes.append({o.value(QLatin1String("depth")).toInt(), o.value(QLatin1String("role")).toString(),
                      o.value(QLatin1String("name")).toString(),
                      o.value(QLatin1String("description")).toString(),
                      o.value(QLatin1String("text")).toString()});
    }
    return nodes;
}

} // namespace quelvane::e2e
