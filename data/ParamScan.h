#pragma once

#include <QString>
#include <QStringList>

namespace quelvane {

// The command text with parameter detection: a colon outside ', " and ` quotes that is not followed
// by a second colon marks a parameter whose name runs to the next blank, comma, semicolon, closing
// parenthesis, CR or LF (or the end); it is replaced by a positional marker "?". "::" outside quotes
// stands for one colon.
struct ScannedCommand
{
    QString text;
    QStringList parameters; // names in order of appearance, possibly empty names
};

ScannedCommand scanParameters(const QString& commandText);

} // namespace quelvane
