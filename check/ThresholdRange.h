#pragma once

#include <QString>

namespace quelvane {

// A threshold range as the monitoring plugins write them: "10" (alert outside 0..10), "10:"
// (below 10), "~:10" (above 10), "10:20" (outside 10..20), "@10:20" (inside 10..20).
class ThresholdRange
{
public:
    // Throws Error naming what is wrong with the text.
    static ThresholdRange parse(const QString& text);

    bool alerts(double value) const;
    // Whether alerts() gives the same answer for this value and every value above it.
    bool settledFrom(double value) const;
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

} // namespace quelvane
