#include "check/CheckWriter.h"

#include "check/CheckWriters.h"

namespace quelvane {

std::optional<CheckFormat> checkFormatNamed(QStringView name)
{
    struct Named
    {
        const char* name;
        CheckFormat format;
    };
    static constexpr Named formats[] = {{"csv", CheckFormat::Csv},
                                        {"tsv", CheckFormat::Tsv},
                                        {"json", CheckFormat::Json},
                                        {"nagios", CheckFormat::Nagios},
                                        {"openmetrics", CheckFormat::OpenMetrics}};
    for (const Named& named : formats) {
        if (name == QLatin1String(named.name))
            return named.format;
    }
    return std::nullopt;
}

void CheckWriter::finish(const CheckReport& report, CheckOutput& out)
{
    if (!report.failed) {
        end(report, out);
        return;
    }
    const bool rowsOut = out.started();
    if (!rowsOut)
        out.discard();
    writeFailure(report, rowsOut, out);
}

std::unique_ptr<CheckWriter> CheckWriter::make(CheckFormat format)
{
    switch (format) {
    case CheckFormat::Csv:
        break;
    case CheckFormat::Tsv:
        return std::make_unique<TsvWriter>();
    case CheckFormat::Json:
        return std::make_unique<JsonWriter>();
    case CheckFormat::Nagios:
        return std::make_unique<NagiosWriter>();
    case CheckFormat::OpenMetrics:
        return std::make_unique<OpenMetricsWriter>();
    }
    return std::make_unique<CsvWriter>();
}

} // namespace quelvane
