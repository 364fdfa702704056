#pragma once
// The Windows-numbered codes of files/ErrorCodes.h for the errnos of the POSIX
// calls.

#include <string>

namespace zivore {

// The code for the errno of a read, write, close or other call on an open
// file. Errnos without a counterpart pass through, unless their number means
// something else here; those become 1117, an I/O device error.
int ErrorCodeFromErrno(int error);

// The code for the errno of an open of `name`, which refines a few: a missing
// file or folder, a name the file system does not allow, a socket.
int OpenErrorCode(int error, const std::string& name);

// The code for a missing entry `name`: 2 when the folder it lies in exists,
// 3 otherwise.
int MissingEntryCode(const std::string& name);

}  // namespace zivore
