#pragma once
// The report of --info.

#include <cstdint>
#include <string>
#include <vector>

#include "run/ModelInfo.h"

namespace zivore::cli {

// 2418 as "2,418".
std::string GroupedCount(std::uint64_t count);

// The report for one source: its counts, then a row of the values in the
// file and a row of the scaled values for each axis.
std::string InfoReport(const std::string& source, const ModelInfo& info);

// The same as a JSON object, for a script: {"source": NAME, "vertices": N,
// "factor": F, "x": {"min": .., "max": .., "size": .., "scaled": {"min": ..,
// "max": .., "size": ..}}, "y": .., "z": ..}, the values as JSON numbers
// with the digits of the report; an axis without values is null.
std::string InfoJson(const std::string& source, const ModelInfo& info);
// The object of a source that was not described: {"source": NAME, "notice":
// TEXT} or {"source": NAME, "error": TEXT[, "line": L, "column": C]}.
std::string InfoJsonFailure(const std::string& source,
                            const std::string& notice,
                            const std::string& error,
                            std::uint64_t line,
                            std::uint64_t column);
// One document for the objects: {"sources": [...]}, and a line end.
std::string InfoJsonDocument(const std::vector<std::string>& entries);

}  // namespace zivore::cli
