#pragma once
// The write-back of a destination that its close flushes to the disk,
// started while the run still writes it. Each time another kStep bytes have
// been written, the system is asked to start writing those bytes to the disk
// without waiting for them (sync_file_range), so that the flush at the
// close, which stays and still comes before the rename, finds little left to
// do: the system's work (allocating the blocks, building the requests) and
// the disk's writing overlap the run instead of following it. A file shorter
// than one step is never asked for.
//
// The requests are made by the writing thread itself, or by a thread of
// their own (named kThreadName), started at the first step and ended by
// Stop, so that a writer that has the most to do of the run's threads goes
// on writing meanwhile.
// Where the system has no such call, no file is followed: nothing is asked
// and no thread started. A failed request is ignored: the flush at the close
// writes those bytes, and fails as it did.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zivore {

class WriteBack {
public:
    static constexpr std::uint64_t kStep = std::uint64_t{16} << 20;
    static constexpr const char* kThreadName = "write-back";

    // Starts the write-back of the bytes [from, to) of the file `fd`
    // (from < to), without waiting for it.
    using Start = void (*)(int fd, std::uint64_t from, std::uint64_t to);
    // The system's call, where there is one.
    static void StartSystem(int fd, std::uint64_t from, std::uint64_t to);

    // Who makes the requests: the writing thread, a thread of their own,
    // or, decided at the first step, a thread of their own where the
    // process may run on more than one processor and the program has not
    // kept to one thread (KeepToOneThread).
    enum class Maker { Writer, Apart, Chosen };

    WriteBack() = default;
    ~WriteBack() { Stop(); }
    WriteBack(const WriteBack&) = delete;
    WriteBack& operator=(const WriteBack&) = delete;

    // Follows the writes of the file `fd`, which start at its beginning and
    // follow one another. Without this call, Wrote does nothing.
    void Follow(int fd, Maker maker = Maker::Chosen, Start start = StartSystem);
    // The writer wrote `size` more bytes.
    void Wrote(std::size_t size);
    // Asks for nothing more and waits for a request under way, so that the
    // file's descriptor may be closed; the thread of the requests is ended.
    void Stop();

    // The program keeps to one thread: Chosen makes the requests on the
    // writing thread.
    static void KeepToOneThread();

private:
    void Hand(std::uint64_t to);
    void MakeRequests();

    int fd_ = -1;
    Maker maker_ = Maker::Writer;
    Start start_ = StartSystem;
    // The bytes written, and the end of those handed on to be written back.
    std::uint64_t written_ = 0;
    std::uint64_t handed_ = 0;

    // With a thread of their own: the end of the bytes it is to ask for,
    // and whether it is to end.
    std::mutex lock_;
    std::condition_variable wake_;
    std::uint64_t wanted_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zivore
