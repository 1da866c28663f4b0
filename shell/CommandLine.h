#pragma once

#include "check/CheckMode.h"

#include <QString>
#include <QStringList>

namespace quelvane {

// What the program was asked to do: a mode and the check's options. No argument at all starts the
// monitor as always; Qt's own options (-platform, -style, ...) are left to the application object
// and start it too.
struct CommandLine : CheckOptions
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
    // Invalid only: one line naming the argument at fault. The format is known even then, so that
    // the error ends as that format's readers expect.
    QString error;

    // arguments without the program name.
    static CommandLine parse(const QStringList& arguments);
};

QString helpText();
QString versionText();

} // namespace quelvane
