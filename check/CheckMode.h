#pragma once

#include "shell/CommandLine.h"

class QTextStream;

namespace quelvane {

struct RegionalFormats;

// The headless check as the command line asks for it: the settings are read from its settings
// file (the file beside the executable when none is named), one refresh cycle runs, and the
// result goes to standard output in the format chosen, the exit status following the thresholds.
// Failures go to err as well where the format does not tell them itself; no password or
// connection string is ever written. Values are shown in the regional formats given, the start-up
// snapshot.
int runCheck(const CommandLine& command, const RegionalFormats& formats, QTextStream& err);

// A command line that could not be understood, ended as the format named on it expects.
int reportUsageError(const CommandLine& command, QTextStream& err);

// The exit status of --help and --version: UNKNOWN to a monitoring engine with --format nagios.
int informationStatus(const CommandLine& command);

} // namespace quelvane
