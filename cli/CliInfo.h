#pragma once
// The report of --info.

#include <cstdint>
#include <string>

#include "run/ModelInfo.h"

namespace zivore::cli {

// 2418 as "2,418".
std::string GroupedCount(std::uint64_t count);

// The report for one source: its counts, then a row of the values in the
// file and a row of the scaled values for each axis.
std::string InfoReport(const std::string& source, const ModelInfo& info);

}  // namespace zivore::cli
