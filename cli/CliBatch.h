#pragma once
// The runs a command line asks for, planned before any of them starts: a
// destination that is a folder, a device or standard output, the folders
// that --recursive walks, --in-place; then the runs themselves, one after
// another, with the materials that go along with each model.

#include <string>
#include <utility>
#include <vector>

#include "CliConverter.h"
#include "CliOptions.h"

namespace zivore::cli {

struct PlannedRun {
    Job job;
    bool inPlace = false;
    // The destination's folder is made when it is missing (one of a walked tree).
    bool makeFolder = false;
    bool carryMaterials = false;
};

struct Plan {
    std::vector<PlannedRun> runs;
    // Folders that could not be walked: each a name and what went wrong.
    std::vector<std::pair<std::string, std::string>> problems;
    // Links that lead back to a folder being walked, each a name and a warning.
    std::vector<std::pair<std::string, std::string>> warnings;
    // A destination that cannot be: nothing is converted.
    std::string error;
    // The lines name their sources.
    bool several = false;
};

// Throws UsageError.
Plan PlanRuns(const Options& options);

// One line for each run whose destination an earlier one takes.
std::vector<std::string> PlanClashes(const Plan& plan);

// Runs the plan; the exit status is the worst of the runs'.
int RunPlan(const Plan& plan, const Options& options, Converter& converter);

}  // namespace zivore::cli
