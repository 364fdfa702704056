#pragma once
// The temporary files that regular destinations are written to beside their
// final names, and their removal when the program exits, or is ended by a
// signal that it catches (every one whose default action ends the process,
// unless the program ignores it), while they are being written.

#include <sys/types.h>

#include <string>

namespace zivore {

// Creates a new, empty, hidden file ".NAME.zivore-PID-XXXXXX.tmp" beside
// `final` and registers it for removal at an interruption: `folder` is a
// descriptor of the folder it is in, `temporary` its name there, and `fd` a
// descriptor open for writing, which holds an exclusive lock on it. The file
// is made, renamed and removed by that short name, so that a destination
// whose path is as long as the system allows still gets one; a long NAME is
// cut (before a UTF-8 sequence), so that one whose name is as long as the
// system allows does too. Before the first file in a folder, the temporary
// files that ended processes of this user left there are removed. 4 when the
// register is full.
int CreateTemporaryBeside(const std::string& final, mode_t mode, int& folder, std::string& temporary, int& fd);

// Takes a temporary file off the register once it is renamed or removed.
void ForgetTemporary(int folder, const std::string& temporary);

// The register itself, for the layer and its tests: Register is false when
// the name is too long for a slot or every slot is taken; RemoveRegistered
// unlinks every registered name, as the signals and the exit do.
bool RegisterTemporary(int folder, const std::string& temporary);
void RemoveRegistered();
inline constexpr int kTemporarySlots = 64;

}  // namespace zivore
