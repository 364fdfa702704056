#pragma once
// What zivore-cli needs of the system's files beyond the engine's layer: a
// key that tells whether two destination names lead to one file, what a name
// leads to, the walk through folders, and the copies that --in-place and the
// materials make.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace zivore::cli {

// A key that is the same for two names exactly when writing to them writes
// one file, as far as the system can tell before either is written: the
// identity of an existing file (device and inode on POSIX systems, volume
// serial number and file index on Windows); for a name not there yet (or a
// symbolic link to one), the resolved path of its nearest existing folder and
// the rest of the name, which Windows compares without regard to case. A
// name whose folder cannot be resolved is its own key. Folders have keys too.
std::string DestinationKey(const std::string& name);

// DestinationKey for the many names of one planning: the resolved path of
// each folder that a missing name's key is made of is looked up once, not
// again for every name in it. Meant for names looked at together, before
// anything is written: a folder made or moved meanwhile keeps the path it
// had.
class DestinationKeys {
public:
    std::string Of(const std::string& name);

private:
    // Folders as a key names them, and their resolved paths.
    std::map<std::string, std::string> resolved_;
};

// What a name leads to, symbolic links followed: nothing, a folder, a
// regular file, or something else (a device, a pipe, a socket).
enum class EntryKind { Missing, Folder, File, Special };
EntryKind KindOfEntry(const std::string& name);
// The same, and the size of a regular file (0 for every other kind), from
// one look at it.
EntryKind KindOfEntry(const std::string& name, std::uintmax_t& size);

// A name of the command line (UTF-8 on Windows) as a path, and back.
std::filesystem::path PathOf(const std::string& name);
std::string NameOf(const std::filesystem::path& path);

// Copies `source` into a new hidden file beside it, which only its owner may
// open and which an interruption of the program removes; `copy` is its name.
// Returns "" or what went wrong.
std::string MakePrivateCopy(const std::string& source, std::string& copy);
// Removes that copy and takes it off the interruption's list.
void RemovePrivateCopy(const std::string& copy);

}  // namespace zivore::cli
