#pragma once

#include "data/DataLink.h"

#include <QString>
#include <utility>
#include <vector>

namespace quelvane {

// Data Source of a PostgreSQL data link: "host", "host:port", "[v6 address]:port", several of them
// comma-separated, tried in turn. Throws Error for a port that is not one.
std::vector<std::pair<QString, QString>> parsePostgresHosts(const QString& dataSource);

// Extended Properties of a PostgreSQL data link: libpq keyword=value pairs, separated by blanks or
// ';', a value quoted in '...' with \' and \\ inside. Each keyword must be one libpq knows, given
// once; none may be one that the data link's own properties give. Throws Error, naming keywords
// but never a value.
InitProperties parsePostgresOptions(const QString& extendedProperties);

// Fills the plan's PostgreSQL part from the data link's properties.
void planPostgres(const InitProperties& properties, ConnectionPlan& plan);

} // namespace quelvane
