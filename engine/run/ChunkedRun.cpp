#include "run/ChunkedRun.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Errors.h"
#include "files/ErrorCodes.h"
#include "files/FileSystem.h"
#include "platform/Processors.h"
#include "run/LineRule.h"
#include "run/NumberSteps.h"

namespace zivore {
namespace {

// Bytes that are not zeroed and whose storage only grows, so that a buffer
// used again writes into memory it already has.
class ByteBuffer {
public:
    // Room for `count` more bytes after the ones held, at most the capacity
    // that LimitGrowth allows unless they need more; Grew counts those
    // written there.
    std::uint8_t* Room(std::size_t count) {
        if (capacity_ - size_ < count) {
            Grow(std::max(std::min(2 * capacity_, most_), size_ + count), size_);
        }
        return bytes_.get() + size_;
    }
    void Grew(std::size_t count) { size_ += count; }
    void Append(const std::uint8_t* data, std::size_t count) {
        std::memcpy(Room(count), data, count);
        size_ += count;
    }
    void LimitGrowth(std::size_t most) { most_ = most; }
    // Storage for at least `capacity` bytes; the bytes held are dropped.
    void Reserve(std::size_t capacity) {
        size_ = 0;
        if (capacity_ < capacity) Grow(capacity, 0);
    }
    // New storage of `capacity` bytes, which keeps the first `keep` bytes.
    void Grow(std::size_t capacity, std::size_t keep) {
        std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[capacity]);
        if (keep > 0) std::memcpy(bytes.get(), bytes_.get(), keep);
        bytes_ = std::move(bytes);
        capacity_ = capacity;
    }
    void Clear() { size_ = 0; }
    // Drops the bytes from `size` on.
    void CutTo(std::size_t size) { size_ = size; }
    std::uint8_t* Data() { return bytes_.get(); }
    const std::uint8_t* Data() const { return bytes_.get(); }
    std::size_t Size() const { return size_; }
    std::size_t Capacity() const { return capacity_; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    std::size_t most_ = ~std::size_t{0};
};

// The storage to allocate for `size` bytes: a multiple of 64 KiB, so that
// buffers kept for bodies and sources of slightly different sizes are not
// allocated again for each.
std::size_t StorageFor(std::size_t size) {
    constexpr std::size_t kStep = std::size_t{64} << 10;
    return (size + kStep - 1) / kStep * kStep;
}

// Raised by the sink of a worker's conversion when the output would pass
// its limit.
struct OutputFull {};

// The sink of the line rule that converts into an output buffer, with the
// run's number step, up to `limit` bytes of output.
template <class Step>
class BufferSink {
public:
    static constexpr bool kWholeLines = kHandsWholeLines<Step>;
    static constexpr bool kActsOnNormals = kWholeLines;

    BufferSink(ByteBuffer& out, const Step& step, std::size_t limit) : out_(out), step_(step), limit_(limit) {}

    // Inlined at every call: most copies are a few bytes, and a call costs
    // more than the copy.
    [[gnu::always_inline]] void Copy(const std::uint8_t* data, std::size_t size) {
        if (size > limit_ - out_.Size()) throw OutputFull{};
        out_.Append(data, size);
    }
    // The pieces of a number read as it comes, for a step that reads them too.
    void NumberBegins() { step_.NumberBegins(); }
    void NumberGoesOn(std::string_view piece) { step_.NumberGoesOn(piece); }

    // A number's text, or a NumberReader that read it.
    template <class Number>
    void Coordinate(const Number& number, int axis, LineKind kind) {
        if (kMaxStepText > limit_ - out_.Size()) throw OutputFull{};
        char* const into = reinterpret_cast<char*>(out_.Room(kMaxStepText));
        out_.Grew(step_(number, axis, kind, into));
    }
    void LineStarts(LineKind kind) {
        if (kind == LineKind::Vertex) ++vertexLines_;
    }

    // Vertex lines written in place by the line rule. The room asked for a
    // line is more than it mostly takes, so near the limit the output may
    // count as full a line early: the writer converts the rest the same.
    std::uint8_t* Room(std::size_t count) {
        if (count > limit_ - out_.Size()) throw OutputFull{};
        return out_.Room(count);
    }
    void Grew(std::size_t count) { out_.Grew(count); }
    std::size_t Put(std::string_view number, int axis, LineKind kind, char* into) const {
        static_assert(kMaxPutText >= kMaxStepText);
        return step_(number, axis, kind, into);
    }

    // A step that turns: the slots as it fills them.
    void Coordinates(const HeldCoordinates& held) { PutTurned(step_, held, *this); }
    bool ReversesFaces() const { return step_.ReversesFaces(); }
    void PutSlot(const SlotText& slot) {
        if (slot.digits.size() + 1 > limit_ - out_.Size()) throw OutputFull{};
        if (slot.minus) out_.Append(reinterpret_cast<const std::uint8_t*>("-"), 1);
        out_.Append(reinterpret_cast<const std::uint8_t*>(slot.digits.data()), slot.digits.size());
    }

    // The vertex lines begun so far; set back for lines whose conversion
    // is dropped.
    std::uint64_t vertexLines_ = 0;

private:
    ByteBuffer& out_;
    const Step& step_;
    const std::size_t limit_;
};

// The sink of the line rule that converts into the destination record,
// with the effect of one PutChar per copied byte and one PutText per
// number, as the stream through the records puts them; long copies go to
// the record whole.
template <class Step>
class RecordPutSink {
public:
    static constexpr bool kWholeLines = kHandsWholeLines<Step>;
    static constexpr bool kActsOnNormals = kWholeLines;

    RecordPutSink(TextFileRecord& dest, const Step& step) : dest_(dest), step_(step) {}

    void Copy(const std::uint8_t* data, std::size_t size) {
        if (size <= dest_.PutRoom()) {
            dest_.PutBuffered(data, static_cast<std::uint32_t>(size));
        } else {
            dest_.PutLarge(data, size);
        }
    }
    // The pieces of a number read as it comes, for a step that reads them too.
    void NumberBegins() { step_.NumberBegins(); }
    void NumberGoesOn(std::string_view piece) { step_.NumberGoesOn(piece); }

    // A number's text, or a NumberReader that read it.
    template <class Number>
    void Coordinate(const Number& number, int axis, LineKind kind) {
        char out[kMaxStepText];
        dest_.PutText(std::string_view(out, step_(number, axis, kind, out)));
    }
    void LineStarts(LineKind kind) {
        if (kind == LineKind::Vertex) ++vertexLines_;
    }

    std::uint64_t VertexLines() const { return vertexLines_; }

    // A step that turns: the slots as it fills them.
    void Coordinates(const HeldCoordinates& held) { PutTurned(step_, held, *this); }
    bool ReversesFaces() const { return step_.ReversesFaces(); }
    void PutSlot(const SlotText& slot) {
        if (slot.minus) dest_.PutChar('-');
        Copy(reinterpret_cast<const std::uint8_t*>(slot.digits.data()), slot.digits.size());
    }

private:
    TextFileRecord& dest_;
    const Step& step_;
    std::uint64_t vertexLines_ = 0;
};

// ScaleNumber writes Scratch once it has read a number, and only then. A
// conversion of lines starts its own Scratch at a bit pattern that neither
// reading nor rounding gives (a zero exponent with a non-zero significand):
// if it is still there at the end, no number of those lines wrote it.
const Real6 kUntouchedScratch = real6::FromBits(real6::PackBits(false, 0, ~std::uint64_t{0}));

std::optional<Real6> WrittenScratch(Real6 scratch) {
    if (scratch == kUntouchedScratch) return std::nullopt;
    return scratch;
}

// Gives a state for converting on its own the run's mode, factors and
// column limit.
void TakeRunSettings(ConversionState& local, const ConversionState& run) {
    local.Factor = run.Factor;
    local.placement = run.placement;
    local.decimal = run.decimal;
    local.DecimalScale = run.DecimalScale;
    local.columnLimit = run.columnLimit;
    local.threads = 1;
}

// A state for converting on its own, with the run's settings; its records
// stay closed.
std::unique_ptr<ConversionState> LocalState(ConversionState& run) {
    auto local = std::make_unique<ConversionState>(run.Files(), run.locale);
    TakeRunSettings(*local, run);
    return local;
}

// What the conversion of a chunk's body in memory gave: the output of its
// lines from the body's start to `convertedEnd` (a line start), their
// vertex lines, and what their numbers left in Scratch. The writer converts
// the rest of the body.
struct ConvertedLines {
    ByteBuffer output;
    std::size_t convertedEnd = 0;
    std::uint64_t vertexLines = 0;
    std::optional<Real6> scratch;
};

// A chunk of the source: chunkSize bytes at a fixed offset, read and
// converted by a worker. A chunk after the first starts inside a line, so
// the worker converts its body, from right after its first line end to
// right after its last one (or to its end, when the source ends in it).
// The head before the body and the tail after it belong to the lines
// across the chunk's edges, which the writer converts. So the head holds no
// line end but its last byte (none when the chunk holds none), and the tail
// none.
struct Chunk {
    std::uint64_t index = 0;
    // The chunk's bytes as read. Not zeroed: pages that are never written
    // are never touched.
    ByteBuffer input;
    // The bytes, up to a Ctrl-Z.
    std::size_t size = 0;
    // The code of a failed read, which comes after the bytes read before it.
    int readError = 0;
    // The source ends in this chunk: at its end, at a Ctrl-Z or at a failed read.
    bool ends = false;
    std::size_t bodyStart = 0;
    std::size_t bodyEnd = 0;
    ConvertedLines body;
    // What a worker raised beyond the conversion's own errors (out of
    // memory): the run ends with it, after the bytes before this chunk.
    std::exception_ptr error;
    bool done = false;
};

}  // namespace

// The chunks of the runs, kept in the state from one run to the next.
class ChunkMemory {
public:
    // `count` chunks, made when there are not so many.
    std::vector<std::unique_ptr<Chunk>> Take(std::size_t count) {
        while (kept_.size() < count) kept_.push_back(std::make_unique<Chunk>());
        std::vector<std::unique_ptr<Chunk>> taken(
            std::make_move_iterator(kept_.end() - static_cast<std::ptrdiff_t>(count)),
            std::make_move_iterator(kept_.end()));
        kept_.resize(kept_.size() - count);
        return taken;
    }
    void Give(std::vector<std::unique_ptr<Chunk>>& chunks) {
        for (std::unique_ptr<Chunk>& chunk : chunks) {
            if (chunk) kept_.push_back(std::move(chunk));
        }
        chunks.clear();
    }

    // The state the calling thread converts chunks with, for the run `run`.
    ConversionState& Local(ConversionState& run) {
        if (!local_) local_ = LocalState(run);
        TakeRunSettings(*local_, run);
        return *local_;
    }

private:
    std::vector<std::unique_ptr<Chunk>> kept_;
    std::unique_ptr<ConversionState> local_;
};

namespace {

// The chunks a run takes from the state's memory, and gives back at its end.
class ChunksOfRun {
public:
    ChunksOfRun(ConversionState& state, std::size_t count) : memory_(Memory(state)), chunks_(memory_.Take(count)) {}
    ~ChunksOfRun() { memory_.Give(chunks_); }
    ChunksOfRun(const ChunksOfRun&) = delete;
    ChunksOfRun& operator=(const ChunksOfRun&) = delete;

    Chunk& operator[](std::size_t i) { return *chunks_[i]; }
    std::size_t Count() const { return chunks_.size(); }
    ConversionState& Local(ConversionState& run) { return memory_.Local(run); }

private:
    static ChunkMemory& Memory(ConversionState& state) {
        if (!state.chunkMemory) state.chunkMemory = std::make_shared<ChunkMemory>();
        return *state.chunkMemory;
    }

    ChunkMemory& memory_;
    std::vector<std::unique_ptr<Chunk>> chunks_;
};

// Finds the end of the source in the chunk's bytes (its first Ctrl-Z) and
// the body between its head and its tail.
void FindBody(Chunk& chunk) {
    const std::uint8_t* const data = chunk.input.Data();
    if (const void* ctrlZ = std::memchr(data, kCtrlZ, chunk.size)) {
        chunk.size = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ctrlZ) - data);
        // A read that failed after it does not count.
        chunk.readError = 0;
        chunk.ends = true;
    }
    const std::uint8_t* const end = data + chunk.size;
    const std::uint8_t* start = data;
    if (chunk.index > 0) {
        start = FindLineEnd(data, end);
        if (start < end) ++start;
    }
    const std::uint8_t* stop = end;
    if (!chunk.ends) {
        const std::uint8_t* const lastEnd = FindLastLineEnd(start, end);
        stop = lastEnd != nullptr ? lastEnd + 1 : start;
    }
    chunk.bodyStart = static_cast<std::size_t>(start - data);
    chunk.bodyEnd = static_cast<std::size_t>(stop - data);
}

// The most output a worker converts a chunk's body into; the writer
// converts the rest of a body whose lines grow more.
std::size_t OutputLimit(std::size_t chunkSize) { return std::max<std::size_t>(2 * chunkSize, std::size_t{16} << 10); }

// True when a line of [p, q) reaches the column limit: `limit` bytes
// without a line end, and one more byte after them within the range.
bool ReachesColumnLimit(const std::uint8_t* p, const std::uint8_t* q, std::int32_t limit) {
    const auto most = static_cast<std::size_t>(limit);
    while (static_cast<std::size_t>(q - p) > most) {
        const std::uint8_t* const lineEnd = FindLineEnd(p, p + most);
        if (lineEnd == p + most) return true;
        p = lineEnd + 1;
    }
    return false;
}

// Converts the body of a chunk in memory as far as that is exact, in
// pieces of about chunkSize / 64 bytes that each end right after a line
// end: up to the body's end, or to the start of the first piece with a line
// that reaches the column limit, a number that does not scale (or any other
// failure), or output that would pass twice the chunk's size. What was
// converted keeps the output and Scratch of its whole pieces; the writer
// converts the rest, with the run's own state, and raises what there is to
// raise. So the memory of a chunk stays bounded however much the numbers
// grow.
void ConvertChunkBody(Chunk& chunk, std::size_t chunkSize, ConversionState& local) {
    ConvertedLines& lines = chunk.body;
    lines.output.Clear();
    lines.convertedEnd = chunk.bodyStart;
    lines.vertexLines = 0;
    lines.scratch = std::nullopt;
    if (chunk.readError != 0) return;
    const std::size_t piece = std::max<std::size_t>(chunkSize / 64, 64);
    const std::size_t limit = OutputLimit(chunkSize);
    // Room for what the lines of a model usually grow to; more as needed.
    const std::size_t bodySize = chunk.bodyEnd - chunk.bodyStart;
    lines.output.Reserve(std::min(limit, StorageFor(bodySize + bodySize / 2)) + kMaxStepText);
    lines.output.LimitGrowth(limit + kMaxStepText);
    local.Scratch = kUntouchedScratch;
    const std::uint8_t* const data = chunk.input.Data();
    const std::uint8_t* p = data + chunk.bodyStart;
    const std::uint8_t* const end = data + chunk.bodyEnd;
    WithNumberStep(local, [&](const auto& step) {
        BufferSink sink(lines.output, step, limit);
        // Each piece ends right after a line end, where the scanner holds
        // nothing, so one scanner takes them all.
        LineScanner<decltype(sink)> scanner(sink, local.Collecting, local.NumberText);
        while (p < end) {
            const std::uint8_t* q = end;
            if (static_cast<std::size_t>(end - p) > piece) {
                q = FindLineEnd(p + piece - 1, end);
                q = q < end ? q + 1 : end;
            }
            if (ReachesColumnLimit(p, q, local.columnLimit)) break;
            const std::size_t outputBefore = lines.output.Size();
            const std::uint64_t vertexLinesBefore = sink.vertexLines_;
            const Real6 scratchBefore = local.Scratch;
            local.Collecting = false;
            local.NumberText.clear();
            try {
                scanner.Scan(p, q);
                scanner.Finish();
            } catch (...) {
                lines.output.CutTo(outputBefore);
                sink.vertexLines_ = vertexLinesBefore;
                local.Scratch = scratchBefore;
                break;
            }
            p = q;
        }
        lines.vertexLines = sink.vertexLines_;
    });
    lines.convertedEnd = static_cast<std::size_t>(p - data);
    lines.scratch = WrittenScratch(local.Scratch);
}

// Reads the chunks of a source: at their offsets, from any thread and in
// any order, where the file layer can, otherwise one after another.
class ChunkReader {
public:
    ChunkReader(TextFileRecord& source, std::size_t chunkSize)
        : files_(source.Files()), handle_(source.Handle()), chunkSize_(chunkSize),
          atOffsets_(files_.CanReadAt(handle_)), total_(source.FileSize()) {}

    // False when the chunks must be read one at a time, in the order of their index.
    bool ReadsAtOffsets() const { return atOffsets_; }

    // Reads chunk.index whole into its input and finds its body. A read
    // with the code of a broken pipe ends the source, as for the records.
    void Read(Chunk& chunk) const {
        std::size_t got = 0;
        int code = ReadInto(chunk, got);
        chunk.size = got;
        if (code == codes::kBrokenPipe) code = 0;
        chunk.readError = code;
        chunk.ends = code != 0 || got < chunkSize_;
        FindBody(chunk);
    }

private:
    // Reads the chunk's bytes into its input, until they are all there, the
    // source ends or a read fails; `got` is the count read, the result the
    // code of the failed read or 0. The input is sized to the bytes the
    // source had at the open, and grows should it have more now.
    int ReadInto(Chunk& chunk, std::size_t& got) const {
        const std::uint64_t offset = chunk.index * chunkSize_;
        const std::uint64_t left = total_ > offset ? total_ - offset : 0;
        ByteBuffer& input = chunk.input;
        input.Reserve(
            std::min(chunkSize_, StorageFor(static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize_, left + 1)))));
        got = 0;
        while (got < chunkSize_) {
            if (got == input.Capacity()) input.Grow(std::min(chunkSize_, 2 * got), got);
            const std::size_t room = std::min(chunkSize_, input.Capacity()) - got;
            std::size_t done = 0;
            const int code = atOffsets_ ? files_.ReadAt(handle_, offset + got, input.Data() + got, room, done)
                                        : files_.Read(handle_, input.Data() + got, room, done);
            if (code != 0) return code;
            if (done == 0) break;
            got += done;
        }
        return 0;
    }

    FileSystem& files_;
    const FileHandle handle_;
    const std::size_t chunkSize_;
    const bool atOffsets_;
    const std::uint64_t total_;
};

// The chunks of the source in file order, read and converted.
class ChunkSupply {
public:
    virtual ~ChunkSupply() = default;
    // The next chunk in file order, once it is read and its body converted.
    // Only for chunks up to the first one that ends the source.
    virtual Chunk* Next() = 0;
    // Gives the chunk that Next returned back for new input.
    virtual void Recycle() = 0;
};

// The chunks one after another on the calling thread.
class ChunksHere final : public ChunkSupply {
public:
    explicit ChunksHere(ConversionState& state)
        : chunkSize_(state.chunkSize), reader_(state.SourceFile, state.chunkSize), chunks_(state, 1),
          local_(chunks_.Local(state)) {}

    Chunk* Next() override {
        Chunk& chunk = chunks_[0];
        chunk.index = next_++;
        reader_.Read(chunk);
        ConvertChunkBody(chunk, chunkSize_, local_);
        return &chunk;
    }
    void Recycle() override {}

private:
    const std::size_t chunkSize_;
    ChunkReader reader_;
    ChunksOfRun chunks_;
    ConversionState& local_;
    std::uint64_t next_ = 0;
};

// Threads that each take the next chunk, read it and convert it: `threads`
// of them, the caller, which takes the chunks back in file order, and
// worker threads beside it. While the next chunk in order is not done, the
// caller converts a free one that no waiting worker is about to take, so
// that no more than `threads` threads want a processor, and the caller's
// own conversions fill the time between its writes. A fixed set of chunks
// circulates, so the memory stays bounded whatever the size of the source.
class Pipeline final : public ChunkSupply {
public:
    Pipeline(ConversionState& run, unsigned threads)
        : run_(run), reader_(run.SourceFile, run.chunkSize), chunks_(run, threads + 3), local_(chunks_.Local(run)) {
        // The chunks' whole storage, here and now: allocated by the workers
        // as they go, the blocks a chunk no longer needs would stay behind
        // in the memory of the threads that allocated them.
        for (std::size_t i = 0; i < chunks_.Count(); ++i) {
            chunks_[i].input.Reserve(run.chunkSize);
            chunks_[i].body.output.Reserve(OutputLimit(run.chunkSize) + kMaxStepText);
            free_.push_back(&chunks_[i]);
        }
        try {
            for (unsigned i = 1; i < threads; ++i) {
                threads_.emplace_back([this] { WorkLoop(); });
            }
        } catch (...) {
            // No thread has read anything yet; the caller may go on without them.
            Stop();
            throw;
        }
        {
            const std::lock_guard lock(mutex_);
            started_ = true;
        }
        freed_.notify_all();
    }

    ~Pipeline() override { Stop(); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    Chunk* Next() override {
        std::unique_lock lock(mutex_);
        while (order_.empty() || !order_.front()->done) {
            // A free chunk that no waiting worker is about to take.
            if (stopping_ || ended_ || free_.size() <= waiting_) {
                finished_.wait(lock);
                continue;
            }
            Chunk* const chunk = Take();
            lock.unlock();
            Convert(*chunk, local_);
            lock.lock();
            if (Done(*chunk)) freed_.notify_all();
        }
        return order_.front();
    }

    void Recycle() override {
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
        for (std::thread& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }

private:
    void WorkLoop() {
        const std::unique_ptr<ConversionState> local = LocalState(run_);
        while (Chunk* chunk = Claim()) {
            Convert(*chunk, *local);
            bool ended = false;
            {
                const std::lock_guard lock(mutex_);
                ended = Done(*chunk);
            }
            finished_.notify_one();
            if (ended) freed_.notify_all();
        }
    }

    // Reads the chunk where it may be read at its offset, and converts it.
    void Convert(Chunk& chunk, ConversionState& local) {
        try {
            if (reader_.ReadsAtOffsets()) reader_.Read(chunk);
            ConvertChunkBody(chunk, run_.chunkSize, local);
        } catch (...) {
            chunk.error = std::current_exception();
            chunk.ends = true;
        }
    }

    // Under the lock: the chunk is done; true when it is the first to end
    // the source, so that the workers that wait learn of the end.
    bool Done(Chunk& chunk) {
        chunk.done = true;
        const bool ended = chunk.ends && !ended_;
        ended_ = ended_ || chunk.ends;
        return ended;
    }

    // The next chunk in file order for a worker, once there is one.
    // Nullptr once the source has ended or the pipeline stops.
    Chunk* Claim() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        freed_.wait(lock, [this] { return stopping_ || (started_ && (ended_ || !free_.empty())); });
        --waiting_;
        if (stopping_ || ended_) return nullptr;
        return Take();
    }

    // Under the lock: a free chunk as the next one in file order, put in
    // order at once; read here when the chunks must be read one after
    // another.
    Chunk* Take() {
        Chunk* chunk = free_.front();
        free_.pop_front();
        chunk->index = next_++;
        chunk->done = false;
        chunk->error = nullptr;
        order_.push_back(chunk);
        if (!reader_.ReadsAtOffsets()) {
            try {
                reader_.Read(*chunk);
            } catch (...) {
                chunk->error = std::current_exception();
                chunk->ends = true;
            }
            ended_ = ended_ || chunk->ends;
        }
        return chunk;
    }

    ConversionState& run_;
    const ChunkReader reader_;
    ChunksOfRun chunks_;
    // The state the caller converts chunks with.
    ConversionState& local_;
    std::mutex mutex_;
    // One signal per kind of waiter: the workers (a chunk is free, the
    // source ended, the pipeline stops) and the caller (a chunk is done).
    std::condition_variable freed_;
    std::condition_variable finished_;
    std::deque<Chunk*> free_;
    std::deque<Chunk*> order_;
    std::uint64_t next_ = 0;
    bool started_ = false;
    bool stopping_ = false;
    bool ended_ = false;
    // The workers waiting for a free chunk: that many free ones are theirs.
    std::size_t waiting_ = 0;
    std::vector<std::thread> threads_;
};

// The bytes that the workers did not convert, converted in file order
// straight into the destination record: the lines across the chunks'
// edges, however many chunks they cross, the rest of a body that a worker
// left, and the bytes before a failed read. With the run's own state (the
// number being collected, Scratch) and the column limit ("Integer
// overflow" on the byte past it), as the stream through the records
// converts them; whatever that raises is the run's error, a number's with
// its place in the source. The run's number step, the placement's too,
// holds a turned line's coordinates and a mirrored face line's corners
// across the chunks as the stream does.
template <class Step>
class WriterScan {
public:
    WriterScan(ConversionState& state, const Step& step)
        : step_(step), sink_(state.DestFile, step_), scanner_(sink_, state.Collecting, state.NumberText),
          columnLimit_(state.columnLimit) {}

    void Scan(const std::uint8_t* p, const std::uint8_t* const end) {
        try {
            ScanWithColumns(p, end);
        } catch (Exception& e) {
            e.ShiftPlace(skipped_);
            throw;
        }
    }

    // The same for bytes that hold no line end: the column grows by their
    // count, and on a line that is only copied they go to the destination
    // without a search.
    void ScanWithinLine(const std::uint8_t* p, const std::uint8_t* const end) {
        const auto size = static_cast<std::uint64_t>(end - p);
        if (size >= static_cast<std::uint64_t>(columnLimit_) - column_) {
            Scan(p, end);
            return;
        }
        try {
            scanner_.ScanWithinLine(p, end);
        } catch (Exception& e) {
            e.ShiftPlace(skipped_);
            throw;
        }
        column_ += size;
    }

    // The workers converted the next `count` bytes of the source, whole
    // lines, in between the bytes given here.
    void Skip(std::uint64_t count) { skipped_ += count; }

    // The source has ended: a number still being collected is taken.
    void Finish() {
        try {
            scanner_.Finish();
        } catch (Exception& e) {
            e.ShiftPlace(skipped_);
            throw;
        }
    }

    std::uint64_t VertexLines() const { return sink_.VertexLines(); }

private:
    void ScanWithColumns(const std::uint8_t* p, const std::uint8_t* const end) {
        const auto size = static_cast<std::uint64_t>(end - p);
        if (size < static_cast<std::uint64_t>(columnLimit_) - column_) {
            // No line of these bytes reaches the limit: the column is the
            // count after their last line end.
            scanner_.Scan(p, end);
            const std::uint8_t* const lastEnd = FindLastLineEnd(p, end);
            column_ = lastEnd != nullptr ? static_cast<std::uint64_t>(end - lastEnd - 1) : column_ + size;
            return;
        }
        while (p < end) {
            // The bytes the line may still take before the one past the limit.
            const std::uint64_t room = static_cast<std::uint64_t>(columnLimit_) - column_;
            const std::uint8_t* const stop = static_cast<std::uint64_t>(end - p) > room ? p + room : end;
            const std::uint8_t* const lineEnd = FindLineEnd(p, stop);
            if (lineEnd < stop) {
                scanner_.Scan(p, lineEnd + 1);
                column_ = 0;
                p = lineEnd + 1;
                continue;
            }
            scanner_.Scan(p, stop);
            column_ += static_cast<std::uint64_t>(stop - p);
            p = stop;
            if (p < end) throw EIntOverflow();
        }
    }

    const Step step_;
    RecordPutSink<Step> sink_;
    LineScanner<RecordPutSink<Step>> scanner_;
    const std::int32_t columnLimit_;
    // The bytes of the current line so far.
    std::uint64_t column_ = 0;
    // The bytes of the source that the workers converted before the ones
    // given here last: the scanner's places count without them.
    std::uint64_t skipped_ = 0;
};

// Takes the chunks in file order into the destination record, with the
// lines across their edges.
class ChunkWriter {
public:
    ChunkWriter(ConversionState& state, const RunCallbacks& callbacks)
        : state_(state), callbacks_(callbacks), total_(state.SourceFile.FileSize()) {}

    // Puts every chunk up to the one that ends the source, or raises the
    // first error in file order after the bytes before it.
    void Run(ChunkSupply& supply) {
        WithNumberStep(state_, [&](const auto& step) {
            WriterScan scan(state_, step);
            Run(supply, scan);
        });
    }

private:
    template <class Scan>
    void Run(ChunkSupply& supply, Scan& scan) {
        const std::size_t chunkSize = state_.chunkSize;
        state_.vertexLines = 0;
        state_.sourceSize = total_;
        for (;;) {
            Chunk& chunk = *supply.Next();
            if (chunk.error) std::rethrow_exception(chunk.error);
            const std::uint8_t* const input = chunk.input.Data();
            if (chunk.readError != 0) {
                scan.Scan(input, input + chunk.size);
                throw EInOutError(chunk.readError);
            }
            // The head holds no line end but its last byte, the chunk's
            // first line end, and none when the chunk holds none.
            const std::uint8_t* const head = input + chunk.bodyStart;
            if (head > input && IsLineEnd(head[-1])) {
                scan.ScanWithinLine(input, head - 1);
                scan.Scan(head - 1, head);
            } else {
                scan.ScanWithinLine(input, head);
            }
            const ConvertedLines& body = chunk.body;
            if (body.output.Size() > 0) state_.DestFile.PutLarge(body.output.Data(), body.output.Size());
            if (body.scratch) state_.Scratch = *body.scratch;
            state_.vertexLines += body.vertexLines;
            if (body.convertedEnd == chunk.bodyEnd) ++state_.chunksConverted;
            scan.Skip(body.convertedEnd - chunk.bodyStart);
            // The rest of the body, then the tail, after the chunk's last
            // line end.
            scan.Scan(input + body.convertedEnd, input + chunk.bodyEnd);
            scan.ScanWithinLine(input + chunk.bodyEnd, input + chunk.size);
            if (callbacks_.progress && chunk.size > 0)
                callbacks_.progress(chunk.index * chunkSize + chunk.size, total_);
            if (chunk.ends) {
                scan.Finish();
                state_.vertexLines += scan.VertexLines();
                state_.bodyEnd = chunk.index * chunkSize + chunk.size;
                return;
            }
            supply.Recycle();
        }
    }

    ConversionState& state_;
    const RunCallbacks& callbacks_;
    const std::uint64_t total_;
};

}  // namespace

bool ConvertBodyInChunks(ConversionState& state, const RunCallbacks& callbacks) {
    TextFileRecord& source = state.SourceFile;
    TextFileRecord& dest = state.DestFile;
    if (source.Mode() != RecordMode::Reading || dest.Mode() != RecordMode::Writing) return false;
    const std::uint64_t size = source.FileSize();
    if (size < state.chunkedFrom || source.Kind() != FileKind::Disk || dest.Kind() != FileKind::Disk) {
        return false;
    }
    state.Collecting = false;
    state.NumberText.clear();
    state.chunksConverted = 0;
    ChunkWriter writer(state, callbacks);
    const unsigned threads = size < state.workersFrom
                                 ? 1
                                 : std::min(state.threads != 0 ? state.threads : AvailableProcessors(), kMostWorkers);
    std::unique_ptr<Pipeline> pipeline;
    if (threads >= 2) {
        try {
            pipeline = std::make_unique<Pipeline>(state, threads);
        } catch (const std::system_error&) {
            // The system gives no more threads: the calling thread does the work.
        }
    }
    if (pipeline) {
        writer.Run(*pipeline);
    } else {
        ChunksHere here(state);
        writer.Run(here);
    }
    return true;
}

}  // namespace zivore
