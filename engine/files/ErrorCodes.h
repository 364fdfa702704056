#pragma once
// The file error codes of the engine, in the Windows numbering that the
// messages and the users' habits follow. Every layer takes them from here.

namespace zivore::codes {

inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;  // also an empty name
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kNotEnoughMemory = 8;
inline constexpr int kNotReady = 21;
inline constexpr int kWriteFault = 29;
inline constexpr int kSharingViolation = 32;  // the file is held by this program or another
inline constexpr int kLockViolation = 33;
inline constexpr int kDeviceMissing = 55;
inline constexpr int kNetworkError = 59;
inline constexpr int kInvalidParameter = 87;
inline constexpr int kBrokenPipe = 109;  // a write to a pipe whose reader has gone
inline constexpr int kDiskFull = 112;
inline constexpr int kInvalidName = 123;
inline constexpr int kBusy = 170;
inline constexpr int kNameTooLong = 206;
inline constexpr int kFileTooLarge = 223;
inline constexpr int kIoDevice = 1117;
inline constexpr int kCannotResolveName = 1921;

// The record model's own codes.
inline constexpr int kNotBound = 102;       // opening a record never bound
inline constexpr int kNotOpen = 103;        // flush or close of a record not open
inline constexpr int kNotForReading = 104;  // AtEnd or NextChar not reading
inline constexpr int kNotForWriting = 105;  // a put not writing; an object of unknown kind

}  // namespace zivore::codes
