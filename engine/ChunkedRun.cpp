#include "ChunkedRun.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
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
#include "LineScan.h"

namespace zivore {
namespace {

// The converted bytes of a chunk. Its storage is not zeroed and only
// grows, so that a chunk used again writes into memory it already has.
class OutputBuffer {
public:
    explicit OutputBuffer(std::size_t capacity = 0) : bytes_(new std::uint8_t[capacity]), capacity_(capacity) {}

    // Room for `count` more bytes after the ones held; Grew counts those
    // written there.
    std::uint8_t* Room(std::size_t count) {
        if (capacity_ - size_ < count) {
            const std::size_t capacity = std::max(2 * capacity_, size_ + count);
            std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[capacity]);
            if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
            bytes_ = std::move(bytes);
            capacity_ = capacity;
        }
        return bytes_.get() + size_;
    }
    void Grew(std::size_t count) { size_ += count; }
    void Append(const std::uint8_t* data, std::size_t count) {
        std::memcpy(Room(count), data, count);
        size_ += count;
    }
    void Clear() { size_ = 0; }
    const std::uint8_t* Data() const { return bytes_.get(); }
    std::size_t Size() const { return size_; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

// The file layer of one chunk's conversion through the records: the source
// is a block of memory (then, for the rest of a source handed to one
// thread, the real file), and the destination an output buffer or the
// run's own record.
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
    void SetOutput(OutputBuffer& output) {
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
            output_->Append(data, size);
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
    OutputBuffer* output_ = nullptr;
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

// Converts the source of `files` into its output through local records,
// the one-character steps with every check. On an error the bytes put
// before it are in the output too, as the run's record would hold them,
// and the error is returned.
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

// True when a vertex line starts at p: "v" and a blank.
bool VertexLineAt(const std::uint8_t* p, const std::uint8_t* end) { return end - p >= 2 && p[0] == 'v' && p[1] == ' '; }

// Converts whole lines that lie in memory, starting at a line start, into
// `out`: the bytes the stream through the records gives them, for a source
// in which every number scales. Returns false at the first number that does
// not scale, with `out` written only partly; the caller then takes the
// one-character steps, which raise that number's error with everything
// before it in place.
bool ConvertLines(
    const std::uint8_t* p, const std::uint8_t* const end, const Real6 factor, Real6& scratch, OutputBuffer& out) {
    while (p < end) {
        // The lines up to the next vertex line, copied in one piece.
        const std::uint8_t* const copied = p;
        while (p < end && !VertexLineAt(p, end)) {
            p = FindLineEnd(p, end);
            if (p < end) ++p;
        }
        out.Append(copied, static_cast<std::size_t>(p - copied));
        if (p == end) break;

        out.Append(p, 2);
        p += 2;
        int numbers = 0;
        bool lineEnded = false;
        while (p < end && numbers < kScaledNumbersPerLine) {
            const std::uint8_t c = *p;
            if (IsNumberChar(c)) {
                const std::uint8_t* const number = p;
                p = SkipNumberChars(p + 1, end);
                const std::string_view text(reinterpret_cast<const char*>(number),
                                            static_cast<std::size_t>(p - number));
                char* const into = reinterpret_cast<char*>(out.Room(kMaxGeneralText));
                try {
                    out.Grew(ScaleNumber(text, factor, scratch, into));
                } catch (...) {
                    return false;
                }
                ++numbers;
                continue;
            }
            out.Append(p, 1);
            ++p;
            if (c == kCR || c == kLF) {
                lineEnded = true;
                break;
            }
        }
        if (!lineEnded) {
            // After the third number, the rest of the line as it is.
            const std::uint8_t* const rest = p;
            p = FindLineEnd(p, end);
            if (p < end) ++p;
            out.Append(rest, static_cast<std::size_t>(p - rest));
        }
    }
    return true;
}

struct Chunk {
    enum class Kind {
        Convert,     // input to convert
        ReadFailed,  // reading the source failed here
        LongLine,    // a line longer than a chunk starts the input
    };
    // Room for a chunk of input after the end of a line carried over from
    // the one before, and for the output of typical vertex lines, whose
    // numbers grow by a few digits.
    explicit Chunk(std::size_t chunkSize) : input(new std::uint8_t[2 * chunkSize]), output(chunkSize + chunkSize / 2) {}

    Kind kind = Kind::Convert;
    // Not zeroed: pages that are never written are never touched.
    std::unique_ptr<std::uint8_t[]> input;
    std::size_t size = 0;
    OutputBuffer output;
    std::exception_ptr error;
    // The number being collected when the conversion failed.
    // What the chunk's last scaled number left in Scratch, or kUnwrittenScratch.
    Real6 scratch;
    bool collecting = false;
    std::string numberText;
    bool done = false;
};

// Cuts the source into chunks that end right after a line end, so that
// each starts a line. A Ctrl-Z ends the source: nothing after it goes into
// a chunk.
class ChunkReader {
public:
    ChunkReader(TextFileRecord& source, std::size_t chunkSize)
        : files_(source.Files()), handle_(source.Handle()), chunkSize_(chunkSize) {}

    // Fills `chunk` with the next piece of the source; true when it is the
    // last one (the end of the source, a failed read, or a line longer than
    // a chunk, which the caller converts with the rest of the source).
    bool Fill(Chunk& chunk) {
        std::uint8_t* const input = chunk.input.get();
        const std::size_t carried = carry_.size();
        if (carried > 0) std::memcpy(input, carry_.data(), carried);
        carry_.clear();
        chunk.error = nullptr;

        std::size_t fresh = 0;
        int code = 0;
        while (fresh < chunkSize_) {
            std::size_t got = 0;
            code = files_.Read(handle_, input + carried + fresh, chunkSize_ - fresh, got);
            if (code != 0 || got == 0) break;
            fresh += got;
        }
        if (code != 0) {
            chunk.kind = Chunk::Kind::ReadFailed;
            chunk.error = std::make_exception_ptr(EInOutError(code));
            return true;
        }
        bool last = fresh < chunkSize_;
        if (const void* ctrlZ = std::memchr(input + carried, kCtrlZ, fresh)) {
            fresh = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ctrlZ) - (input + carried));
            last = true;
        }
        const std::size_t total = carried + fresh;
        chunk.kind = Chunk::Kind::Convert;
        chunk.size = total;
        if (last) return true;
        std::size_t cut = total;
        while (cut > 0 && input[cut - 1] != kLF && input[cut - 1] != kCR) --cut;
        if (cut == 0) {
            chunk.kind = Chunk::Kind::LongLine;
            return true;
        }
        carry_.assign(input + cut, input + total);
        chunk.size = cut;
        return false;
    }

private:
    FileSystem& files_;
    const FileHandle handle_;
    const std::size_t chunkSize_;
    std::vector<std::uint8_t> carry_;
};

// What Scratch holds before a chunk is converted: a zero exponent with a
// non-zero significand, which no rounding gives, so that after the chunk it
// tells whether a number was scaled there.
const Real6 kUnwrittenScratch = real6::FromBits(real6::PackBits(false, 0, ~std::uint64_t{0}));

// Converts a chunk's input into its output: in one pass over the lines
// where that is exact, otherwise (a number that does not scale, a line
// that may reach the column limit) by the one-character steps, whose
// error and collected number the chunk then keeps.
void ConvertChunk(Chunk& chunk, ChunkFiles& files, ConversionState& local) {
    chunk.output.Clear();
    local.Scratch = kUnwrittenScratch;
    const bool shortLines = chunk.size <= static_cast<std::uint64_t>(local.columnLimit);
    if (shortLines &&
        ConvertLines(chunk.input.get(), chunk.input.get() + chunk.size, local.Factor, local.Scratch, chunk.output)) {
        chunk.scratch = local.Scratch;
        return;
    }
    chunk.output.Clear();
    local.Scratch = kUnwrittenScratch;
    files.SetSource(chunk.input.get(), chunk.size);
    files.SetOutput(chunk.output);
    chunk.error = ConvertThrough(local);
    chunk.scratch = local.Scratch;
    if (chunk.error) {
        chunk.collecting = local.Collecting;
        chunk.numberText = local.NumberText;
    }
}

// The reader cuts the source into chunks, the workers convert them, and the
// caller takes them back in file order. A fixed set of chunks circulates,
// so the memory stays bounded whatever the size of the source.
class Pipeline {
public:
    Pipeline(ConversionState& run, unsigned workers) : run_(run), reader_(run.SourceFile, run.chunkSize) {
        const unsigned inFlight = workers + 3;
        for (unsigned i = 0; i < inFlight; ++i) {
            chunks_.push_back(std::make_unique<Chunk>(run.chunkSize));
            free_.push_back(chunks_.back().get());
        }
        // The workers first: they wait without touching memory, while the
        // reader's first reads fault in fresh pages, which would hold up
        // the creation of the threads after it.
        try {
            for (unsigned i = 0; i < workers; ++i) {
                threads_.emplace_back([this] { WorkLoop(); });
            }
            threads_.emplace_back([this] { ReadLoop(); });
        } catch (...) {
            // No thread has read anything yet; the caller may go on without them.
            Stop();
            throw;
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
        for (;;) {
            Chunk* chunk = TakeFree();
            if (chunk == nullptr) return;
            bool last = true;
            try {
                last = reader_.Fill(*chunk);
            } catch (...) {
                chunk->kind = Chunk::Kind::ReadFailed;
                chunk->error = std::current_exception();
            }
            Push(chunk, last);
            if (last) return;
        }
    }

    void WorkLoop() {
        ChunkFiles files;
        const std::unique_ptr<ConversionState> local = LocalState(run_, files);
        for (;;) {
            Chunk* chunk = TakeWork();
            if (chunk == nullptr) return;
            try {
                ConvertChunk(*chunk, files, *local);
            } catch (...) {
                // Out of memory: the run ends with it, after the bytes before it.
                chunk->error = std::current_exception();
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

    // Puts a chunk in file order; only input to convert needs a worker.
    void Push(Chunk* chunk, bool last) {
        const bool needsWork = chunk->kind == Chunk::Kind::Convert;
        {
            const std::lock_guard lock(mutex_);
            if (needsWork && chunk->size == 0) {
                free_.push_back(chunk);
            } else {
                chunk->done = !needsWork;
                order_.push_back(chunk);
                if (needsWork) work_.push_back(chunk);
            }
            ended_ = ended_ || last;
        }
        if (needsWork) queued_.notify_one();
        finished_.notify_one();
    }

    ConversionState& run_;
    ChunkReader reader_;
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

// Takes the chunks in file order into the destination record.
class ChunkWriter {
public:
    ChunkWriter(ConversionState& state, const RunCallbacks& callbacks)
        : state_(state), callbacks_(callbacks), total_(state.SourceFile.FileSize()) {}

    // Puts a converted chunk, or raises the error it ended with, after the
    // bytes before that error.
    void Put(const Chunk& chunk) {
        if (chunk.kind == Chunk::Kind::ReadFailed) std::rethrow_exception(chunk.error);
        state_.DestFile.PutLarge(chunk.output.Data(), chunk.output.Size());
        if (!(chunk.scratch == kUnwrittenScratch)) state_.Scratch = chunk.scratch;
        if (chunk.error) {
            state_.Collecting = chunk.collecting;
            state_.NumberText = chunk.numberText;
            std::rethrow_exception(chunk.error);
        }
        consumed_ += chunk.size;
        if (callbacks_.progress) callbacks_.progress(consumed_, total_);
    }

    // A line longer than a chunk starts `chunk`, where the reading stopped:
    // it and the rest of the source go through the one-character steps,
    // straight into the destination record.
    void FinishWithLongLine(const Chunk& chunk) {
        ChunkFiles files;
        files.SetSource(chunk.input.get(), chunk.size);
        files.ContinueWith(state_.SourceFile.Files(), state_.SourceFile.Handle());
        files.SetOutput(state_.DestFile);
        const std::unique_ptr<ConversionState> local = LocalState(state_, files);
        local->Scratch = state_.Scratch;
        const std::exception_ptr error = ConvertThrough(*local);
        state_.Scratch = local->Scratch;
        if (error) {
            state_.Collecting = local->Collecting;
            state_.NumberText = local->NumberText;
            std::rethrow_exception(error);
        }
    }

private:
    ConversionState& state_;
    const RunCallbacks& callbacks_;
    const std::uint64_t total_;
    std::uint64_t consumed_ = 0;
};

// The chunks one after another on the calling thread.
void ConvertChunksHere(ConversionState& state, ChunkWriter& writer) {
    ChunkReader reader(state.SourceFile, state.chunkSize);
    Chunk chunk(state.chunkSize);
    ChunkFiles files;
    const std::unique_ptr<ConversionState> local = LocalState(state, files);
    for (;;) {
        const bool last = reader.Fill(chunk);
        if (chunk.kind == Chunk::Kind::LongLine) {
            writer.FinishWithLongLine(chunk);
            return;
        }
        if (chunk.kind == Chunk::Kind::Convert) ConvertChunk(chunk, files, *local);
        writer.Put(chunk);
        if (last) return;
    }
}

// The chunks converted by `workers` threads, taken back in file order.
// When the system gives no more threads, the calling thread does the work.
void ConvertChunksInParallel(ConversionState& state, ChunkWriter& writer, unsigned workers) {
    std::unique_ptr<Pipeline> pipeline;
    try {
        pipeline = std::make_unique<Pipeline>(state, workers);
    } catch (const std::system_error&) {
        ConvertChunksHere(state, writer);
        return;
    }
    while (Chunk* chunk = pipeline->Next()) {
        if (chunk->kind == Chunk::Kind::LongLine) {
            pipeline->Stop();
            writer.FinishWithLongLine(*chunk);
            return;
        }
        writer.Put(*chunk);
        pipeline->Recycle();
    }
}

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
    TextFileRecord& source = state.SourceFile;
    TextFileRecord& dest = state.DestFile;
    if (source.Mode() != RecordMode::Reading || dest.Mode() != RecordMode::Writing) return false;
    if (source.FileSize() < state.chunkedFrom || source.Kind() != FileKind::Disk || dest.Kind() != FileKind::Disk) {
        return false;
    }
    state.Collecting = false;
    state.NumberText.clear();
    ChunkWriter writer(state, callbacks);
    const unsigned workers = state.threads != 0 ? state.threads : AvailableProcessors();
    if (workers < 2) {
        ConvertChunksHere(state, writer);
    } else {
        ConvertChunksInParallel(state, writer, workers);
    }
    return true;
}

}  // namespace zivore
