#pragma once
// What zivore-cli needs of the system's files beyond the engine's layer: a
// key that tells whether two destination names lead to one file, and
// whether a name is a folder's.

#include <string>

namespace zivore::cli {

// A key that is the same for two names exactly when writing to them writes
// one file, as far as the system can tell before either is written: the
// identity of an existing file (device and inode on POSIX systems, volume
// serial number and file index on Windows); for a name not there yet (or a
// symbolic link to one), the resolved path of its folder and its name, which
// Windows compares without regard to case. A name whose folder cannot be
// resolved is its own key.
std::string DestinationKey(const std::string& name);

// True when the name leads (through any symbolic links) to a folder.
bool IsFolder(const std::string& name);

}  // namespace zivore::cli
