#pragma once

#include <optional>
#include <QString>

namespace quelvane {

// A threshold range as the monitoring plugins write them: "10" (alert outside 0..10), "10:"
// (below 10), "~:10" (above 10), "10:20" (outside 10..20), "@10:20" (inside 10..20).
class ThresholdRange
{
public:
    // Throws Error naming what is wrong with the text. A blank or control character anywhere is
    // wrong: copied into performance data it would split the item.
    static ThresholdRange parse(const QString& text);

    bool alerts(double value) const;
    // As given, for the performance data.
    const QString& text() const { return m_text; }

private:
    QString m_text;
    double m_start = 0;
    double m_end = 0;
    bool m_startInfinite = false;
    bool m_endInfinite = false;
    bool m_inside = false;
};

// The ranges a check is judged by: on the row count, on the first row's first value and on the
// check's duration in seconds. Critical comes before warning, and the worst of the three counts.
struct CheckThresholds
{
    std::optional<ThresholdRange> warning;
    std::optional<ThresholdRange> critical;
    std::optional<ThresholdRange> valueWarning;
    std::optional<ThresholdRange> valueCritical;
    std::optional<ThresholdRange> timeWarning;
    std::optional<ThresholdRange> timeCritical;

    bool onValue() const { return valueWarning || valueCritical; }
};

} // namespace quelvane
