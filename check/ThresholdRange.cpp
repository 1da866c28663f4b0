/*
 * Turns the text of a threshold range into two bounds with flags for open ends and inversion, then
 * tests values against them. Parsing throws before a half-read range can get out, so alerts() may
 * rely on finite, ordered bounds.
 */
#include "check/ThresholdRange.h"

#include "platform/Error.h"

#include <cmath>

namespace quelvane {

namespace {

double number(QStringView text, const QString& range)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw Error(QStringLiteral("'%1' is not a valid range: '%2' is not a number").arg(range, text));
    return value;
}

} // namespace

ThresholdRange ThresholdRange::parse(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            throw Error(QStringLiteral("a range holds no blank or control character"));
    }
    ThresholdRange range;
    range.m_text = text;
    QStringView rest(text);
    if (rest.startsWith(QLatin1Char('@'))) {
        range.m_inside = true;
        rest = rest.sliced(1);
    }
    if (rest.isEmpty())
        throw Error(QStringLiteral("'%1' is not a valid range").arg(text));
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    // Without a colon the start keeps its default 0, so "10" means 0..10 and "-5" fails the order
    // check below.
    if (colon < 0) {
        range.m_end = number(rest, text);
    } else {
        const QStringView start = rest.first(colon);
        const QStringView end = rest.sliced(colon + 1);
        if (start == QLatin1String("~"))
            range.m_startInfinite = true;
        else if (!start.isEmpty())
            range.m_start = number(start, text);
        if (end.isEmpty())
            range.m_endInfinite = true;
        else
            range.m_end = number(end, text);
    }
    if (!range.m_startInfinite && !range.m_endInfinite && range.m_start > range.m_end)
        throw Error(QStringLiteral("'%1' is not a valid range: its start is above its end").arg(text));
    return range;
}

bool ThresholdRange::alerts(double value) const
{
    // Both bounds belong to the range: 20 does not alert on "10:20" but does on "@10:20".
    const bool within = (m_startInfinite || value >= m_start) && (m_endInfinite || value <= m_end);
    return m_inside ? within : !within;
}

} // namespace quelvane
