#include "check/CheckWriter.h"

#include "check/CheckWriters.h"

namespace quelvane {

namespace {

struct Named
{
    const char* name;
    CheckFormat format;
};
constexpr Named Formats[] = {{"csv", CheckFormat::Csv},
                             {"tsv", CheckFormat::Tsv},
                             {"json", CheckFormat::Json},
                             {"nagios", CheckFormat::Nagios},
                             {"openmetrics", CheckFormat::OpenMetrics}};

} // namespace

std::optional<CheckFormat> checkFormatNamed(QStringView name)
{
    for (const Named& named : Formats) {
        if (name == QLatin1String(named.name))
            return named.format;
    }
    return std::nullopt;
}

QString checkFormatNames()
{
    QString names;
    const std::size_t count = std::size(Formats);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            names.append(QLatin1String(i + 1 == count ? " or " : ", "));
        names.append(QLatin1String(Formats[i].name));
    }
    return names;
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
