#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <span>

namespace quelvane {

// One row as delimited text: cells joined by ","; a cell holding a character of code 1 to 32, a
// double quote or a comma is enclosed in double quotes with inner quotes doubled; a row of exactly
// one empty cell is written as "".
QString delimitedText(const QStringList& cells);
// The same for cells read in place, written at the end of `out`; here a cell holding a NUL is
// quoted too, since a reader of the text may take a bare NUL for its end.
void appendDelimitedText(QString& out, std::span<const QStringView> cells);

} // namespace quelvane
