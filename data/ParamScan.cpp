/*
 * Walks a command's text once from left to right, copying it while each parameter becomes a "?"
 * and its name joins a list in the same order. openQuote carries the quote state through ordinary
 * text and names alike, so a colon inside quotes is copied as it stands.
 */
#include "data/ParamScan.h"

namespace quelvane {

namespace {

bool isQuote(QChar c)
{
    return c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`');
}

bool endsName(QChar c)
{
    switch (c.unicode()) {
    case ' ':
    case ',':
    case ';':
    case ')':
    case '\r':
    case '\n':
        return true;
    default:
        return false;
    }
}

// Opens a quote, or closes the one that is open when c is its own quote character.
void toggleQuote(QChar c, QChar& openQuote)
{
    if (openQuote.isNull())
        openQuote = c;
    else if (c == openQuote)
        openQuote = QChar();
}

} // namespace

ScannedCommand scanParameters(const QString& commandText)
{
    ScannedCommand scanned;
    scanned.text.reserve(commandText.size());
    const qsizetype size = commandText.size();
    QChar openQuote;
    qsizetype i = 0;
    while (i < size) {
        const QChar c = commandText[i];
        const bool outside = openQuote.isNull();
        if (outside && c == QLatin1Char(':')) {
            if (i + 1 < size && commandText[i + 1] == QLatin1Char(':')) {
                scanned.text.append(c);
                i += 2;
                continue;
            }
            // The name may hold quoted parts, in which the delimiters do not count.
            qsizetype end = i + 1;
            // In :"a b", 1 the blank lies inside quotes, so the name runs on to the comma and is
            // stored with its quotes as "a b". The comma is left for the outer loop, which copies
            // it.
            while (end < size && (!openQuote.isNull() || !endsName(commandText[end]))) {
                if (isQuote(commandText[end]))
                    toggleQuote(commandText[end], openQuote);
                ++end;
            }
            scanned.parameters.append(commandText.mid(i + 1, end - i - 1));
            scanned.text.append(QLatin1Char('?'));
            i = end;
            continue;
        }
        if (isQuote(c))
            toggleQuote(c, openQuote);
        scanned.text.append(c);
        ++i;
    }
    return scanned;
}

} // namespace quelvane
