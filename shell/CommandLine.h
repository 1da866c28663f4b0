#pragma once

#include <QString>
#include <QStringList>

namespace quelvane {

// What the program was asked to do. No argument at all starts the monitor as always; Qt's own
// options (-platform, -style, ...) are left to the application object and start it too.
struct CommandLine
{
    enum Mode
    {
        Monitor,
        Check,
        Help,
        Version,
        Invalid
    };
    Mode mode = Monitor;
    QString settingsFile; // Check only; empty means the file beside the executable
    QString error;        // Invalid only: one line naming the argument at fault

    // arguments without the program name.
    static CommandLine parse(const QStringList& arguments);
};

QString helpText();
QString versionText();

} // namespace quelvane
