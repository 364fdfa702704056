#pragma once
// The small file layer beneath TextFileRecord. SystemFileSystem() is the real
// one, for the system built for (platform/posix or platform/win32); tests put
// their own FileSystem in its place to count system reads and writes and to
// inject failures.
//
// Threads: calls on one handle come from one thread at a time, except ReadAt,
// which may run on several threads at once on the same reading handle. Calls
// on different handles may run at the same time, opens and closes of other
// handles included: a run's workers read the source at offsets while its
// writer writes the destination.
//
// Every call that can fail returns 0 for success or an error code in the
// Windows numbering: 2 missing file, 3 missing folder, 4 no handle left,
// 5 access refused, 32 sharing conflict, 112 disk full, 123 bad name,
// 206 a name longer than the system takes.

#include <cstddef>
#include <cstdint>
#include <string>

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
    // Opens a file for writing, creating it when it is missing. What Write
    // sends replaces the file's contents; when the old ones go is the
    // layer's own: the system layers leave an existing regular file with one
    // link as it was until the Close (see SystemFileSystem), empty one with
    // several links at the open, and a fake may empty every file at once.
    // Must fail with 32, leaving the file untouched, when the file is one
    // this layer holds open (under any name, link or path).
    virtual int OpenForWriting(const std::string& name, FileHandle& handle) = 0;
    virtual FileKind KindOf(FileHandle handle) = 0;
    // The size of a regular file opened for reading, as it was at the open;
    // 0 for everything else.
    virtual std::uint64_t SizeOf(FileHandle /*handle*/) { return 0; }
    // Reads up to `size` bytes; `done` is the count read, 0 at the end.
    virtual int Read(FileHandle handle, std::uint8_t* data, std::size_t size, std::size_t& done) = 0;
    // True when a regular file opened for reading is no longer as it was at
    // the open (its size or modification time differs): another program
    // changed it while it was read, so what it gave cannot be trusted. The
    // same test as that of its Close, which then fails with 32. False for
    // everything else, and when the layer cannot tell.
    virtual bool Changed(FileHandle /*handle*/) { return false; }
    // True when ReadAt works for this handle: a regular file opened for
    // reading, on a layer that reads at offsets.
    virtual bool CanReadAt(FileHandle /*handle*/) { return false; }
    // True when the source open on this handle can be opened again by its
    // name and read from its start once more: a regular file read by name.
    // False for pipes and devices, and for a descriptor read as a stream
    // from where it stands (standard input), which a second read would find
    // used up.
    virtual bool CanReadAgain(FileHandle handle) { return KindOf(handle) == FileKind::Disk; }
    // Reads up to `size` bytes from `offset` on, without moving the position
    // that Read goes on from; `done` is the count read, 0 at the end. May run
    // on several threads at once (see the top of this file).
    virtual int ReadAt(FileHandle /*handle*/,
                       std::uint64_t /*offset*/,
                       std::uint8_t* /*data*/,
                       std::size_t /*size*/,
                       std::size_t& done) {
        done = 0;
        return kReadAtUnsupported;
    }
    // A failed Write leaves no byte of its own or of earlier writes waiting
    // to be written again. The new contents are then incomplete: the system
    // layers' Close of a destination written beside its place removes them
    // and gives that code again, leaving the destination as it was; one
    // written in place keeps what reached it.
    virtual int Write(FileHandle handle, const std::uint8_t* data, std::size_t size) = 0;
    virtual int Close(FileHandle handle) = 0;
    // Releases a handle after a failure, reporting nothing. A destination the
    // layer writes beside its final place is dropped instead of published;
    // by default this is a Close whose result is ignored.
    virtual void Discard(FileHandle handle) { Close(handle); }
    // True for an existing entry of that exact name that is not a directory.
    virtual bool IsExistingFile(const std::string& name) = 0;
};

// The system's own file layer: one instance for the whole program, with the
// same rules on both systems (platform/posix, platform/win32).
// - An empty name is 3, a name with a NUL byte 123; a folder is refused with
//   5 in both directions.
// - Sharing: a file held for reading may be read again but not written; one
//   held for writing may be neither read nor written again (32). It holds for
//   regular files by their identity, so also under another name or link:
//   device and inode (POSIX, whose advisory locks also extend it to other
//   processes that lock alike) or volume serial number and file index
//   (Windows, together with the system's share modes). On POSIX, named pipes
//   are checked by device and inode too (a pipe held at one end is refused
//   at the other); devices and unnamed pipes are not shared-checked.
// - A regular destination with one link, or a new one, is written to a
//   hidden temporary file beside it that Close renames into place; Discard,
//   a failed Close and an interrupted program remove it. An existing
//   destination's temporary file is flushed to the disk before the rename,
//   so that a crash leaves the old contents or the new ones; a new one's is
//   not. A destination whose folder takes no new file is refused with 5.
//   Files with several links, devices and pipes are written in place.
// - Regular files move in blocks of up to 1 MiB, which the layer keeps from
//   one file to the next (files/BlockBuffer.h).
// - A write to a pipe without reader gives 109 instead of ending the program.
// - IsExistingFile follows symbolic links: a link to a folder, or to nothing,
//   is no file.
FileSystem& SystemFileSystem();

// For a program that never changes its umask once running: the system layer
// then reads the umask once, for the first new file, instead of for every
// new file (on POSIX systems a read of /proc a file, a cost batches of small
// files notice). Without this call the umask is read anew each time, so that
// a change by the program between two runs is followed. Does nothing on
// Windows.
void KeepFirstUmask();

// For a program that keeps to one thread (zivore-cli --threads 1): the
// system layer then starts no thread of its own either, and does on the
// calling thread what it would have done on one (on POSIX systems, asking
// for the write-back of a large destination while it is written).
void KeepToOneThread();

// The names under which the system layers open the program's own standard
// input and output: what they read or write is the descriptor the program
// was started with, from where it stands, never emptied, and never read at
// offsets nor given a size (a run reads it as a stream). On POSIX systems
// these are /dev/stdin and /dev/stdout (any link to a descriptor of this
// process reads and writes it so); on Windows, names no file can have.
std::string StandardInputName();
std::string StandardOutputName();

}  // namespace zivore
