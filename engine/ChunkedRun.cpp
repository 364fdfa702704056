#include "ChunkedRun.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <bit>
#endif

#include "Errors.h"

namespace zivore {
namespace {

constexpr std::uint8_t kCR = 13;
constexpr std::uint8_t kLF = 10;
constexpr std::uint8_t kCtrlZ = 26;

// The file layer of one chunk's conversion: the source is a block of memory
// (then, for the rest of a source handed to one thread, the real file), and
// the destination a growing block of memory or the run's own record.
class ChunkFiles final : public FileSystem {
public:
    void SetSource(const std::uint8_t* data, std::size_t size) {
        data_ = data;
        size_ = size;
        position_ = 0;
    }
    void ContinueWith(FileSystem& files, FileHandle handle) {
        rest_ = &files;
        restHandle_ = handle;
    }
    void SetOutput(std::vector<std::uint8_t>& output) {
        output_ = &output;
        record_ = nullptr;
    }
    void SetOutput(TextFileRecord& record) {
        record_ = &record;
        output_ = nullptr;
    }

    int OpenForReading(const std::string& /*name*/, FileHandle& handle) override {
        handle = 1;
        return 0;
    }
    int OpenForWriting(const std::string& /*name*/, FileHandle& handle) override {
        handle = 2;
        return 0;
    }
    FileKind KindOf(FileHandle /*handle*/) override { return FileKind::Disk; }
    int Read(FileHandle /*handle*/, std::uint8_t* data, std::size_t size, std::size_t& done) override {
        if (position_ < size_) {
            done = std::min(size, size_ - position_);
            std::memcpy(data, data_ + position_, done);
            position_ += done;
            return 0;
        }
        if (rest_ != nullptr) {
            return rest_->Read(restHandle_, data, size, done);
        }
        done = 0;
        return 0;
    }
    int Write(FileHandle /*handle*/, const std::uint8_t* data, std::size_t size) override {
        if (record_ != nullptr) {
            record_->PutLarge(data, size);
        } else {
            output_->insert(output_->end(), data, data + size);
        }
        return 0;
    }
    int Close(FileHandle /*handle*/) override { return 0; }
    bool IsExistingFile(const std::string& /*name*/) override { return true; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t position_ = 0;
    FileSystem* rest_ = nullptr;
    FileHandle restHandle_ = kNoFile;
    std::vector<std::uint8_t>* output_ = nullptr;
    TextFileRecord* record_ = nullptr;
};

// A state for converting on its own: the run's factor, locale and column
// limit, over `files`.
std::unique_ptr<ConversionState> LocalState(const ConversionState& run, ChunkFiles& files) {
    auto local = std::make_unique<ConversionState>(files, run.locale);
    local->Factor = run.Factor;
    local->columnLimit = run.columnLimit;
    local->threads = 1;
    return local;
}

// Converts the source of `files` into its output through the local records.
// On an error the bytes put before it are in the output too, as the run's
// record would hold them, and the error is returned.
std::exception_ptr ConvertThrough(ConversionState& local) {
    try {
        local.SourceFile.BindName("chunk");
        local.SourceFile.OpenForReading();
        local.DestFile.BindName("chunk");
        local.DestFile.OpenForWriting();
        ConvertBody(local, RunCallbacks{});
        local.DestFile.CloseRecord();
        return nullptr;
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        try {
            local.DestFile.CloseRecord();
        } catch (...) {
            // The first error is the one that counts.
        }
        return error;
    }
}

struct Chunk {
    enum class Kind {
        Convert,     // input to convert
        ReadFailed,  // reading the source failed here
        LongLine,    // a line longer than a chunk starts the input
    };
    Kind kind = Kind::Convert;
    std::unique_ptr<std::uint8_t[]> input;
    std::size_t size = 0;
    std::vector<std::uint8_t> output;
    std::exception_ptr error;
    // The number being collected when the conversion failed.
    bool collecting = false;
    std::string numberText;
    bool done = false;
};

// The reader cuts the source into chunks at line ends, the workers convert
// them, and the caller takes them back in file order. A fixed set of chunks
// circulates, so the memory stays bounded whatever the size of the source.
class Pipeline {
public:
    Pipeline(ConversionState& run, unsigned workers, std::size_t chunkSize) : run_(run), chunkSize_(chunkSize) {
        const unsigned inFlight = workers + 3;
        for (unsigned i = 0; i < inFlight; ++i) {
            auto chunk = std::make_unique<Chunk>();
            // Not zeroed: pages that are never written are never touched.
            chunk->input.reset(new std::uint8_t[2 * chunkSize_]);
            free_.push_back(chunk.get());
            chunks_.push_back(std::move(chunk));
        }
        threads_.emplace_back([this] { ReadLoop(); });
        for (unsigned i = 0; i < workers; ++i) {
            threads_.emplace_back([this] { WorkLoop(); });
        }
    }

    ~Pipeline() { Stop(); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // The next chunk in file order once it is done; nullptr after the last.
    Chunk* Next() {
        std::unique_lock lock(mutex_);
        finished_.wait(lock,
                       [this] { return (!order_.empty() && order_.front()->done) || (order_.empty() && ended_); });
        return order_.empty() ? nullptr : order_.front();
    }

    // Gives the chunk that Next returned back for new input.
    void Recycle() {
        {
            const std::lock_guard lock(mutex_);
            free_.push_back(order_.front());
            order_.pop_front();
        }
        freed_.notify_one();
    }

    void Stop() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        freed_.notify_all();
        queued_.notify_all();
        for (std::thread& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }

private:
    void ReadLoop() {
        FileSystem& files = run_.SourceFile.Files();
        const FileHandle handle = run_.SourceFile.Handle();
        std::vector<std::uint8_t> carry;
        for (;;) {
            Chunk* chunk = TakeFree();
            if (chunk == nullptr) return;
            std::uint8_t* const input = chunk->input.get();
            std::memcpy(input, carry.data(), carry.size());
            const std::size_t carried = carry.size();
            carry.clear();

            std::size_t fresh = 0;
            int code = 0;
            while (fresh < chunkSize_) {
                std::size_t got = 0;
                code = files.Read(handle, input + carried + fresh, chunkSize_ - fresh, got);
                if (code != 0 || got == 0) break;
                fresh += got;
            }
            if (code != 0) {
                chunk->kind = Chunk::Kind::ReadFailed;
                chunk->error = std::make_exception_ptr(EInOutError(code));
                Push(chunk, false, true);
                return;
            }
            bool last = fresh < chunkSize_;
            if (const void* ctrlZ = std::memchr(input + carried, kCtrlZ, fresh)) {
                fresh = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ctrlZ) - (input + carried));
                last = true;
            }
            const std::size_t total = carried + fresh;
            if (last) {
                chunk->kind = Chunk::Kind::Convert;
                chunk->size = total;
                chunk->error = nullptr;
                Push(chunk, true, true);
                return;
            }
            std::size_t cut = total;
            while (cut > 0 && input[cut - 1] != kLF && input[cut - 1] != kCR) --cut;
            if (cut == 0) {
                chunk->kind = Chunk::Kind::LongLine;
                chunk->size = total;
                Push(chunk, false, true);
                return;
            }
            carry.assign(input + cut, input + total);
            chunk->kind = Chunk::Kind::Convert;
            chunk->size = cut;
            chunk->error = nullptr;
            Push(chunk, true, false);
        }
    }

    void WorkLoop() {
        ChunkFiles files;
        const std::unique_ptr<ConversionState> local = LocalState(run_, files);
        for (;;) {
            Chunk* chunk = TakeWork();
            if (chunk == nullptr) return;
            chunk->output.clear();
            chunk->output.reserve(chunk->size + chunk->size / 2);
            files.SetSource(chunk->input.get(), chunk->size);
            files.SetOutput(chunk->output);
            chunk->error = ConvertThrough(*local);
            if (chunk->error) {
                chunk->collecting = local->Collecting;
                chunk->numberText = local->NumberText;
            }
            {
                const std::lock_guard lock(mutex_);
                chunk->done = true;
            }
            finished_.notify_one();
        }
    }

    Chunk* TakeFree() {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return stopping_ || !free_.empty(); });
        if (stopping_) return nullptr;
        Chunk* chunk = free_.front();
        free_.pop_front();
        return chunk;
    }

    Chunk* TakeWork() {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [this] { return stopping_ || !work_.empty(); });
        if (stopping_) return nullptr;
        Chunk* chunk = work_.front();
        work_.pop_front();
        return chunk;
    }

    // Puts a chunk in file order; one that needs no work is done already.
    // A chunk that ends the source (the last, a failed read, a long line)
    // ends the reading.
    void Push(Chunk* chunk, bool needsWork, bool endsReading) {
        {
            const std::lock_guard lock(mutex_);
            if (chunk->kind == Chunk::Kind::Convert && chunk->size == 0) {
                free_.push_back(chunk);
            } else {
                chunk->done = !needsWork;
                order_.push_back(chunk);
                if (needsWork) work_.push_back(chunk);
            }
            ended_ = ended_ || endsReading;
        }
        if (needsWork) queued_.notify_one();
        finished_.notify_one();
        freed_.notify_one();
    }

    ConversionState& run_;
    const std::size_t chunkSize_;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::mutex mutex_;
    // One signal per waiter, so that an event wakes only who it concerns:
    // the reader (a chunk is free), a worker (work is there), the caller
    // (a chunk is done, or the reading ended).
    std::condition_variable freed_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<Chunk*> free_;
    std::deque<Chunk*> work_;
    std::deque<Chunk*> order_;
    bool stopping_ = false;
    bool ended_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

unsigned AvailableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#elif defined(_WIN32)
    // The processors of the process's own group that it may run on.
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) != 0) {
        const int count = std::popcount(static_cast<std::uint64_t>(processMask));
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

bool ConvertBodyInChunks(ConversionState& state, const RunCallbacks& callbacks) {
    const unsigned workers = state.threads != 0 ? state.threads : AvailableProcessors();
    TextFileRecord& source = state.SourceFile;
    TextFileRecord& dest = state.DestFile;
    if (workers < 2 || source.Mode() != RecordMode::Reading || dest.Mode() != RecordMode::Writing) return false;
    const std::uint64_t size = source.FileSize();
    if (size < state.chunkedFrom || source.Kind() != FileKind::Disk || dest.Kind() != FileKind::Disk) return false;

    state.Collecting = false;
    state.NumberText.clear();
    Pipeline pipeline(state, workers, state.chunkSize);
    std::uint64_t consumed = 0;
    while (Chunk* chunk = pipeline.Next()) {
        switch (chunk->kind) {
        case Chunk::Kind::Convert:
            dest.PutLarge(chunk->output.data(), chunk->output.size());
            if (chunk->error) {
                state.Collecting = chunk->collecting;
                state.NumberText = chunk->numberText;
                std::rethrow_exception(chunk->error);
            }
            consumed += chunk->size;
            if (callbacks.progress) callbacks.progress(consumed, size);
            pipeline.Recycle();
            break;
        case Chunk::Kind::ReadFailed:
            std::rethrow_exception(chunk->error);
        case Chunk::Kind::LongLine: {
            // The reader has stopped at the start of this line: the rest of
            // the source goes through one thread, straight into the record.
            pipeline.Stop();
            ChunkFiles files;
            files.SetSource(chunk->input.get(), chunk->size);
            files.ContinueWith(source.Files(), source.Handle());
            files.SetOutput(dest);
            const std::unique_ptr<ConversionState> local = LocalState(state, files);
            if (const std::exception_ptr error = ConvertThrough(*local)) {
                state.Collecting = local->Collecting;
                state.NumberText = local->NumberText;
                std::rethrow_exception(error);
            }
            return true;
        }
        }
    }
    return true;
}

}  // namespace zivore
