#include "CliBatch.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "CliMaterials.h"
#include "CliNames.h"
#include "PlatformConsole.h"
#include "PlatformFiles.h"
#include "files/FileSystem.h"
#include "files/TextFileRecord.h"
#include "run/ConversionRun.h"

namespace zivore::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStandardStream = "-";

bool IsSeparator(char c) { return std::string_view(kPathSeparators).find(c) != std::string_view::npos; }

std::string Quoted(const std::string& name) {
    const std::string shown = ShownName(name);
    return shown == name ? "'" + name + "'" : shown;
}

// The folder part of a path, with its last separator; "" for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name under which a walked folder's files go below --output-dir: its
// own name, as cp -r keeps it; nothing for ".", ".." and a root, whose files
// go directly into the folder.
std::string TopName(const std::string& folder) {
    std::string trimmed = folder;
    while (trimmed.size() > 1 && IsSeparator(trimmed.back())) trimmed.pop_back();
    std::string name = BaseName(trimmed);
    if (name.empty() || name == "." || name == ".." || IsSeparator(name.front())) return "";
#ifdef _WIN32
    if (name.find(':') != std::string::npos) return "";
#endif
    return name;
}

struct Walk {
    const Options& options;
    Plan& plan;
    // The folders being walked, by identity: a link back to one of them
    // would walk it for ever, and is not followed. A folder reached by two
    // paths that are no loop is walked under each, as cp -rL copies it.
    std::set<std::string> walking;
    // DIR itself, when it lies in a walked tree: what earlier runs wrote
    // there is no source to scale again.
    std::string outputKey;

    void Folder(const std::string& folder, const std::string& relative) {
        const std::string key = DestinationKey(folder);
        if (key == outputKey) return;
        if (walking.count(key) != 0) {
            plan.warnings.emplace_back(folder, "leads back to a folder above it, which is not walked again");
            return;
        }
        walking.insert(key);
        Entries(folder, relative);
        walking.erase(key);
    }

    void Entries(const std::string& folder, const std::string& relative) {
        std::error_code error;
        std::vector<std::pair<std::string, bool>> entries;  // name, a symbolic link
        for (fs::directory_iterator it(PathOf(folder), error), end; !error && it != end; it.increment(error)) {
            std::error_code linkError;
            entries.emplace_back(NameOf(it->path().filename()), it->is_symlink(linkError));
        }
        if (error) {
            plan.problems.emplace_back(folder, "the folder could not be read: " + error.message());
            return;
        }
        std::sort(entries.begin(), entries.end());
        for (const auto& [name, link] : entries) {
            const std::string path = JoinPath(folder, name);
            std::string below = relative;
            if (!below.empty()) below += '/';
            below += name;
            const EntryKind kind = KindOfEntry(path);
            if (kind == EntryKind::Folder) {
                if (!link || options.followLinks) Folder(path, below);
            } else if (kind == EntryKind::File && HasObjEnding(name)) {
                File(path, below);
            }
        }
    }

    void File(const std::string& source, const std::string& relative) {
        PlannedRun run;
        run.job = Job{source, source, source};
        if (options.inPlace) {
            run.inPlace = true;
        } else if (options.outputDir) {
            run.job.destination = JoinPath(*options.outputDir, relative);
            run.makeFolder = relative.find('/') != std::string::npos;
            run.carryMaterials = !options.noMaterials;
        }
        plan.runs.push_back(std::move(run));
    }
};

// The destination of a SOURCE DESTINATION run.
void PlanOne(const Options& options, Plan& plan) {
    const std::string& source = options.operands[0];
    const std::string& destination = options.operands[1];
    PlannedRun run;
    run.job = Job{source, source, destination};
    if (source == kStandardStream) {
        run.job.source = StandardInputName();
        run.job.sourceAsIs = true;
    }
    if (destination == kStandardStream) {
        run.job.destination = StandardOutputName();
        run.job.destinationAsIs = true;
        run.job.toStandardOutput = true;
        plan.runs.push_back(std::move(run));
        return;
    }
    switch (KindOfEntry(destination)) {
    case EntryKind::Folder:
        // As cp does: the source's own name inside the folder.
        if (source == kStandardStream) {
            throw UsageError{"standard input has no name to give a file in the folder " + Quoted(destination)};
        }
        run.job.destination = JoinPath(destination, BaseName(source));
        break;
    case EntryKind::Special:
        run.job.destinationAsIs = true;
        break;
    case EntryKind::Missing:
    case EntryKind::File:
        if (IsSeparator(destination.back())) {
            plan.error = "no folder " + Quoted(destination);
            return;
        }
        break;
    }
    run.carryMaterials = !options.noMaterials && !run.job.sourceAsIs && !run.job.destinationAsIs;
    plan.runs.push_back(std::move(run));
}

// Copies a file over another one, or to a new name. (Windows builds of
// copy_file refuse to replace an existing file.)
void CopyReplacing(const std::string& from, const std::string& to, std::error_code& error) {
    if (KindOfEntry(to) == EntryKind::File) fs::remove(PathOf(to), error);
    if (!error) fs::copy_file(PathOf(from), PathOf(to), error);
}

// Replaces the source by its converted copy: the run reads a copy of it (the
// backup, or a private one) and writes the source itself, which the run's
// temporary file and rename replace whole, keeping its owner, permissions
// and attributes, or leave as it was.
int ConvertInPlace(Converter& converter, const Job& job, const Options& options) {
    const std::string& source = job.source;
    // A missing source, or one without the ending, gets the run's own notice.
    if (!SourceExists(source) || !HasObjEnding(source)) return converter.Convert(job);
    if (KindOfEntry(source) != EntryKind::File) {
        return converter.Error(job.shown, "--in-place replaces regular files only, not a device or pipe");
    }
    std::string copy;
    if (options.backup) {
        copy = source + *options.backup;
        std::error_code error;
        CopyReplacing(source, copy, error);
        if (error) return converter.Error(job.shown, "no backup " + Quoted(copy) + ": " + error.message());
    } else if (const std::string problem = MakePrivateCopy(source, copy); !problem.empty()) {
        return converter.Error(job.shown, "no copy of it could be made beside it: " + problem);
    }
    const int status = converter.Convert(Job{job.shown, copy, source, true, true});
    if (status != kCompleted) converter.ReleaseFiles();
    if (!options.backup) {
        RemovePrivateCopy(copy);
    } else if (status != kCompleted) {
        // The source is as it was: so is the folder.
        std::error_code ignored;
        fs::remove(PathOf(copy), ignored);
    }
    return status;
}

// A model of at least this many bytes is looked at for its library lines
// during its run only when it lands in another folder, which is known
// before the run then; for a smaller one, that look costs less than finding
// its folders twice.
constexpr std::uintmax_t kApartBeforeRunFrom = std::uintmax_t{4} << 20;

bool LargeModel(const std::string& source) {
    std::uintmax_t size = 0;
    return KindOfEntry(source, size) == EntryKind::File && size >= kApartBeforeRunFrom;
}

// The keys of the folders that a batch's runs read from and write to: the
// models of a batch share a few folders, whose keys are looked up once. A
// key is kept once a run has written into its folder, so that a folder
// that was missing, and is made later, is looked up again.
class FolderKeys {
public:
    // Whether the model `source` and its `destination` lie in two folders.
    bool Apart(const std::string& source, const std::string& destination, bool keep) {
        return Of(source, keep) != Of(destination, keep);
    }

private:
    std::string Of(const std::string& name, bool keep) {
        std::string folder = FolderOf(name);
        if (folder.empty()) folder = ".";
        if (const auto found = keys_.find(folder); found != keys_.end()) return found->second;
        std::string key = DestinationKey(folder);
        if (keep) keys_.emplace(folder, key);
        return key;
    }

    std::map<std::string, std::string> keys_;
};

// A run whose model takes its materials along when it lands in another
// folder. The library lines of the model are found in the bytes that the
// run reads of it; where the run's reads cannot tell them, the model is read
// again for them after the run. Only a model that was converted takes its
// materials along: a missing source, or one without the ending, is never
// read for them.
int ConvertWithMaterials(Converter& converter, const PlannedRun& run, const Options& options, FolderKeys& folders) {
    const std::string destination = run.job.destinationAsIs ? run.job.destination : FinalName(run.job.destination);
    const bool mayCarry = run.carryMaterials && HasObjEnding(run.job.source);
    bool watched = mayCarry;
    bool apart = false;
    if (mayCarry && LargeModel(run.job.source)) {
        apart = folders.Apart(run.job.source, destination, false);
        watched = apart;
    }
    LibraryWatch& watch = converter.Libraries();
    if (watched) watch.Watch(run.job.source);
    const int result = converter.Convert(run.job);
    std::vector<std::string> names;
    const bool found = watch.Found(names);
    watch.Watch("");
    if (result != kCompleted || !mayCarry) return result;
    if (!apart && !folders.Apart(run.job.source, destination, true)) return result;
    if (!found) {
        try {
            names = MaterialLibrariesOf(run.job.source);
        } catch (const std::exception&) {
            // Out of memory: the model names no library that can be carried.
        }
    }
    CarryMaterials(run.job.source, destination, names, options.force,
                   [&](const std::string& message) { converter.Warn(run.job.shown, message); });
    return result;
}

}  // namespace

Plan PlanRuns(const Options& options) {
    Plan plan;
    if (!options.outputDir && !options.inPlace && !options.info) {
        PlanOne(options, plan);
        return plan;
    }
    Walk walk{options, plan, {}, options.outputDir ? DestinationKey(*options.outputDir) : std::string()};
    for (const std::string& operand : options.operands) {
        if (options.recursive && KindOfEntry(operand) == EntryKind::Folder) {
            walk.Folder(operand, TopName(operand));
        } else if (options.inPlace || options.info) {
            walk.File(operand, "");
        } else {
            walk.File(operand, BaseName(operand));
        }
    }
    plan.several = options.info || options.operands.size() > 1 || options.recursive;
    return plan;
}

std::vector<std::string> PlanClashes(const Plan& plan) {
    std::vector<std::pair<std::string, std::string>> runs;
    for (const PlannedRun& run : plan.runs) {
        if (run.job.toStandardOutput) continue;
        runs.emplace_back(run.job.shown, run.job.destinationAsIs || run.inPlace ? run.job.destination
                                                                                : FinalName(run.job.destination));
    }
    return DestinationClashes(runs);
}

int RunPlan(const Plan& plan, const Options& options, Converter& converter) {
    int status = kCompleted;
    FolderKeys folders;
    for (const auto& [folder, problem] : plan.problems) status = std::max(status, converter.Error(folder, problem));
    for (const auto& [link, warning] : plan.warnings) {
        Write(stderr, "zivore-cli: warning: " + ShownName(link) + ": " + warning + '\n');
    }
    for (const PlannedRun& run : plan.runs) {
        int result = kCompleted;
        if (options.info) {
            result = converter.Describe(run.job.source);
        } else if (run.inPlace) {
            result = ConvertInPlace(converter, run.job, options);
        } else {
            std::error_code error;
            if (run.makeFolder && SourceExists(run.job.source) && HasObjEnding(run.job.source)) {
                fs::create_directories(PathOf(FolderOf(run.job.destination)), error);
            }
            if (error) {
                result = converter.Error(run.job.shown, "the folder " + Quoted(FolderOf(run.job.destination)) +
                                                            " could not be made: " + error.message());
            } else {
                result = ConvertWithMaterials(converter, run, options, folders);
            }
        }
        status = std::max(status, result);
    }
    return status;
}

}  // namespace zivore::cli
