#pragma once
// The small file layer beneath TextFileRecord. SystemFileSystem() is the real
// one (POSIX); tests put their own FileSystem in its place to count system
// reads and writes and to inject failures.
//
// Every call that can fail returns 0 for success or an error code in the
// Windows numbering: 2 missing file, 3 missing folder, 4 no handle left,
// 5 access refused, 32 sharing conflict, 112 disk full, 123 bad name,
// 206 a name longer than the system takes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace zivore {

using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;
// What ReadAt returns on a layer or handle that cannot read at offsets: the
// system's code for a function it does not support.
inline constexpr int kReadAtUnsupported = 1;

// What an opened object is; the numbering of the system's file types.
enum class FileKind { Unknown = 0, Disk = 1, CharacterDevice = 2, Pipe = 3 };

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Opens an existing file for reading; others may read it but not write it.
    virtual int OpenForReading(const std::string& name, FileHandle& handle) = 0;
    // Creates the file or empties an existing one, and opens it for writing.
    // Must fail with 32, leaving the file untouched, when the file is one
    // this layer holds open (under any name, link or path).
    virtual int OpenForWriting(const std::string& name, FileHandle& handle) = 0;
    virtual FileKind KindOf(FileHandle handle) = 0;
    // The size of a regular file opened for reading, as it was at the open;
    // 0 for everything else.
    virtual std::uint64_t SizeOf(FileHandle /*handle*/) { return 0; }
    // Reads up to `size` bytes; `done` is the count read, 0 at the end.
    virtual int Read(FileHandle handle, std::uint8_t* data, std::size_t size, std::size_t& done) = 0;
    // True when ReadAt works for this handle: a regular file opened for
    // reading, on a layer that reads at offsets.
    virtual bool CanReadAt(FileHandle /*handle*/) { return false; }
    // Reads up to `size` bytes from `offset` on, without moving the position
    // that Read goes on from; `done` is the count read, 0 at the end. Safe
    // from several threads at once, while no other call of the layer runs.
    virtual int ReadAt(FileHandle /*handle*/,
                       std::uint64_t /*offset*/,
                       std::uint8_t* /*data*/,
                       std::size_t /*size*/,
                       std::size_t& done) {
        done = 0;
        return kReadAtUnsupported;
    }
    // A view of the bytes [offset, offset + size) of a regular source, in
    // memory without a copy, within its size at the open; nullptr when the
    // layer gives none. Its bytes may only be read inside ReadingViews, and
    // it stays until ReleaseView, which comes before the handle's close.
    virtual const std::uint8_t* View(FileHandle /*handle*/, std::uint64_t /*offset*/, std::size_t /*size*/) {
        return nullptr;
    }
    virtual void ReleaseView(FileHandle /*handle*/, const std::uint8_t* /*view*/, std::size_t /*size*/) {}
    // The code for bytes of a view that could not be read: 32 when the file
    // changed (it shrank beneath the view), otherwise a device error.
    virtual int ViewFailure(FileHandle /*handle*/) { return 1117; }
    virtual int Write(FileHandle handle, const std::uint8_t* data, std::size_t size) = 0;
    virtual int Close(FileHandle handle) = 0;
    // Releases a handle after a failure, reporting nothing. A destination the
    // layer writes beside its final place is dropped instead of published;
    // by default this is a Close whose result is ignored.
    virtual void Discard(FileHandle handle) { Close(handle); }
    // True for an existing entry of that exact name that is not a directory.
    virtual bool IsExistingFile(const std::string& name) = 0;
};

// Runs body(context) on this thread, which may read the bytes of views;
// false when one of them could not be read (the file shrank beneath it, or
// the device failed), and body then stopped at that read. Whatever body had
// made until then stays as it was: it must leave nothing half done that the
// caller would still use, and hold no lock or resource in between.
bool ReadViews(void (*body)(void*), void* context);

template <class Body>
bool ReadingViews(Body&& body) {
    return ReadViews([](void* context) { (*static_cast<std::remove_reference_t<Body>*>(context))(); }, &body);
}

// The system's own file layer (POSIX): one instance for the whole program,
// its calls made from one thread at a time. An empty name is 3, a name with
// a NUL byte 123. A folder is refused with 5 in both directions. The sharing
// rule holds for regular files, by identity (device and inode), and through
// advisory locks (shared while reading, exclusive while writing) also against
// other processes that lock alike; devices and pipes are not shared-checked.
// A write to a pipe without reader gives 109 instead of ending the process.
// IsExistingFile follows symbolic links: a link to a folder, or to nothing,
// is no file.
// On Windows it is the layer of PlatformFileWin32.cpp: names in UTF-8 become
// UTF-16 long paths, codes are GetLastError's, and the sharing rule is the
// system's share modes together with the file identity (volume serial number
// and file index).
FileSystem& SystemFileSystem();

// The Windows-numbered code for a POSIX errno of a read, write or close
// (opening refines a few: a missing folder, a name the system cannot take).
// Errnos without a counterpart pass through, unless their number means
// something else here; those become 1117, an I/O device error.
int ErrorCodeFromErrno(int error);

}  // namespace zivore
