#include "run/ChunkedRun.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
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
#include "files/FileSystem.h"
#include "platform/Processors.h"
#include "run/BodyStream.h"
#include "run/LineRule.h"
#include "run/NumberSteps.h"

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

// Hands out the rest of a source converted through the records on one
// thread, after the bytes it started with: the chunks the pipeline goes on
// reading.
class SourceRest {
public:
    virtual ~SourceRest() = default;
    // The next bytes in `data` and `size` (0 at the end of the source), or
    // the error code of a failed read.
    virtual int NextBytes(const std::uint8_t*& data, std::size_t& size) = 0;
};

// The file layer of one conversion through the records: the source is a
// span of memory (then, for the rest of a source converted on one thread,
// the bytes of a SourceRest), and the destination an output buffer or the
// run's own record.
class MemoryFiles final : public FileSystem {
public:
    void SetSource(const std::uint8_t* data, std::size_t size, SourceRest* more = nullptr) {
        data_ = data;
        size_ = size;
        position_ = 0;
        more_ = more;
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
        done = 0;
        while (position_ == size_) {
            if (more_ == nullptr) return 0;
            position_ = 0;
            if (const int code = more_->NextBytes(data_, size_); code != 0) {
                size_ = 0;
                return code;
            }
            if (size_ == 0) {
                more_ = nullptr;
                return 0;
            }
        }
        done = std::min(size, size_ - position_);
        std::memcpy(data, data_ + position_, done);
        position_ += done;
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
    SourceRest* more_ = nullptr;
    OutputBuffer* output_ = nullptr;
    TextFileRecord* record_ = nullptr;
};

// A state for converting on its own: the run's factor, locale and column
// limit, over `files`.
std::unique_ptr<ConversionState> LocalState(const ConversionState& run, MemoryFiles& files) {
    auto local = std::make_unique<ConversionState>(files, run.locale);
    local->Factor = run.Factor;
    local->placement = run.placement;
    local->decimal = run.decimal;
    local->DecimalScale = run.DecimalScale;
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

// The sink of the line rule that converts into an output buffer, with the
// run's number step.
template <class Step>
class BufferSink {
public:
    static constexpr bool kWholeLines = kHandsWholeLines<Step>;
    static constexpr bool kActsOnNormals = kWholeLines;

    BufferSink(OutputBuffer& out, const Step& step) : out_(out), step_(step) {}

    void Copy(const std::uint8_t* data, std::size_t size) { out_.Append(data, size); }
    // The pieces of a number read as it comes, for a step that reads them too.
    void NumberBegins() { step_.NumberBegins(); }
    void NumberGoesOn(std::string_view piece) { step_.NumberGoesOn(piece); }

    // A number's text, or a NumberReader that read it.
    template <class Number>
    void Coordinate(const Number& number, int axis, LineKind kind) {
        char* const into = reinterpret_cast<char*>(out_.Room(kMaxStepText));
        out_.Grew(step_(number, axis, kind, into));
    }
    void LineStarts(LineKind kind) {
        if (kind == LineKind::Vertex) ++vertexLines_;
    }

    // Vertex lines written in place by the line rule.
    std::uint8_t* Room(std::size_t count) { return out_.Room(count); }
    void Grew(std::size_t count) { out_.Grew(count); }
    std::size_t Put(std::string_view number, int axis, LineKind kind, char* into) const {
        static_assert(kMaxPutText >= kMaxStepText);
        return step_(number, axis, kind, into);
    }

    std::uint64_t VertexLines() const { return vertexLines_; }

    // A step that turns: the slots as it fills them.
    void Coordinates(const HeldCoordinates& held) { PutTurned(step_, held, *this); }
    bool ReversesFaces() const { return step_.ReversesFaces(); }
    void PutSlot(const SlotText& slot) {
        if (slot.minus) out_.Append(reinterpret_cast<const std::uint8_t*>("-"), 1);
        out_.Append(reinterpret_cast<const std::uint8_t*>(slot.digits.data()), slot.digits.size());
    }

private:
    OutputBuffer& out_;
    const Step& step_;
    std::uint64_t vertexLines_ = 0;
};

// What the conversion of whole lines gave: their output, the error it ended
// with, and what it left in the state.
struct ConvertedLines {
    explicit ConvertedLines(std::size_t capacity) : output(capacity) {}

    OutputBuffer output;
    std::exception_ptr error;
    // What the last number scaled there left in Scratch, if one did.
    std::optional<Real6> scratch;
    std::uint64_t vertexLines = 0;
    // The number being collected when the conversion failed.
    bool collecting = false;
    std::string numberText;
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

// Converts lines that lie in memory, starting at a line start, in one pass
// of the line rule, where that is exact; false (the output then partly
// written) where it is not: a number that does not scale, a line that may
// reach the column limit.
bool ConvertInOnePass(const std::uint8_t* data, std::size_t size, ConvertedLines& lines, ConversionState& local) {
    lines.output.Clear();
    lines.error = nullptr;
    if (size > static_cast<std::uint64_t>(local.columnLimit)) return false;
    local.Scratch = kUntouchedScratch;
    const bool scanned = WithNumberStep(local, [&](const auto& step) {
        BufferSink sink(lines.output, step);
        LineScanner<decltype(sink)> scanner(sink, local.Collecting, local.NumberText);
        try {
            scanner.Scan(data, data + size);
            scanner.Finish();
        } catch (...) {
            // The one-character steps raise it, with everything before it in place.
            return false;
        }
        lines.vertexLines = sink.VertexLines();
        return true;
    });
    if (!scanned) return false;
    lines.scratch = WrittenScratch(local.Scratch);
    return true;
}

// Converts lines that start at a line start by the one-character steps,
// whose error and collected number they then keep.
void ConvertInSteps(
    const std::uint8_t* data, std::size_t size, ConvertedLines& lines, MemoryFiles& files, ConversionState& local) {
    lines.output.Clear();
    lines.error = nullptr;
    local.Scratch = kUntouchedScratch;
    files.SetSource(data, size);
    files.SetOutput(lines.output);
    lines.error = ConvertThrough(local);
    lines.scratch = WrittenScratch(local.Scratch);
    lines.vertexLines = local.vertexLines;
    if (lines.error) {
        lines.collecting = local.Collecting;
        lines.numberText = local.NumberText;
    }
}

void ConvertLines(
    const std::uint8_t* data, std::size_t size, ConvertedLines& lines, MemoryFiles& files, ConversionState& local) {
    if (!ConvertInOnePass(data, size, lines, local)) ConvertInSteps(data, size, lines, files, local);
}

// A chunk of the source: chunkSize bytes at a fixed offset, read and
// converted by a worker. A chunk after the first starts inside a line, so
// the worker converts its body, from right after its first line end to
// right after its last one (or to its end, when the source ends in it).
// The head before the body and the tail after it belong to the lines
// across the chunk's edges, which the writer converts once it holds both
// of their sides.
struct Chunk {
    explicit Chunk(std::size_t chunkSize) : input(new std::uint8_t[chunkSize]), body(chunkSize + chunkSize / 2) {}

    // The head holds a line end, so the line from the chunk before ends in it.
    bool HeadEndsLine() const { return bodyStart > 0 && IsLineEnd(input[bodyStart - 1]); }

    std::uint64_t index = 0;
    // The chunk's bytes as read. Not zeroed: pages that are never written
    // are never touched.
    std::unique_ptr<std::uint8_t[]> input;
    // The bytes, up to a Ctrl-Z.
    std::size_t size = 0;
    // The code of a failed read, which comes after the bytes read before it.
    int readError = 0;
    // The source ends in this chunk: at its end, at a Ctrl-Z or at a failed read.
    bool ends = false;
    std::size_t bodyStart = 0;
    std::size_t bodyEnd = 0;
    ConvertedLines body;
    bool done = false;
};

// Finds the end of the source in the chunk's `data` (its first Ctrl-Z) and
// the body between its head and its tail.
void FindBody(Chunk& chunk, const std::uint8_t* data) {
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
        while (stop > start && !IsLineEnd(stop[-1])) --stop;
    }
    chunk.bodyStart = static_cast<std::size_t>(start - data);
    chunk.bodyEnd = static_cast<std::size_t>(stop - data);
}

// Converts the body of a chunk that was read whole.
void ConvertChunkBody(Chunk& chunk, MemoryFiles& files, ConversionState& local) {
    if (chunk.readError != 0) return;
    ConvertLines(chunk.input.get() + chunk.bodyStart, chunk.bodyEnd - chunk.bodyStart, chunk.body, files, local);
}

// Reads the chunks of a source: at their offsets, from any thread and in
// any order, where the file layer can, otherwise one after another.
class ChunkReader {
public:
    ChunkReader(TextFileRecord& source, std::size_t chunkSize)
        : files_(source.Files()), handle_(source.Handle()), chunkSize_(chunkSize),
          atOffsets_(files_.CanReadAt(handle_)) {}

    // False when the chunks must be read one at a time, in the order of their index.
    bool ReadsAtOffsets() const { return atOffsets_; }

    // Reads chunk.index whole into its input and finds its body.
    void Read(Chunk& chunk) const {
        std::size_t got = 0;
        const int code = ReadInto(chunk, 0, chunkSize_, got);
        chunk.size = got;
        chunk.readError = code;
        chunk.ends = code != 0 || got < chunkSize_;
        FindBody(chunk, chunk.input.get());
    }

private:
    // Reads up to `size` bytes of the chunk from `from` on into its input,
    // until they are all there, the source ends or a read fails; `got` is
    // the count read, the result the code of the failed read or 0.
    int ReadInto(Chunk& chunk, std::size_t from, std::size_t size, std::size_t& got) const {
        std::uint8_t* const into = chunk.input.get() + from;
        const std::uint64_t offset = chunk.index * chunkSize_ + from;
        got = 0;
        while (got < size) {
            std::size_t done = 0;
            const int code = atOffsets_ ? files_.ReadAt(handle_, offset + got, into + got, size - got, done)
                                        : files_.Read(handle_, into + got, size - got, done);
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
};

// The chunks of the source in file order, read and converted.
class ChunkSupply {
public:
    virtual ~ChunkSupply() = default;
    // The next chunk in file order, once it is read and (unless ReadOnly
    // was called) its body converted. Only for chunks up to the first one
    // that ends the source.
    virtual Chunk* Next() = 0;
    // Gives the chunk that Next returned back for new input.
    virtual void Recycle() = 0;
    // From now on the chunks are only read, into their input, and their
    // bodies are no longer converted.
    virtual void ReadOnly() = 0;
};

// The chunks one after another on the calling thread.
class ChunksHere final : public ChunkSupply {
public:
    explicit ChunksHere(ConversionState& state)
        : reader_(state.SourceFile, state.chunkSize), chunk_(state.chunkSize), local_(LocalState(state, files_)) {}

    Chunk* Next() override {
        chunk_.index = next_++;
        reader_.Read(chunk_);
        if (converting_) ConvertChunkBody(chunk_, files_, *local_);
        return &chunk_;
    }
    void Recycle() override {}
    void ReadOnly() override { converting_ = false; }

private:
    ChunkReader reader_;
    Chunk chunk_;
    MemoryFiles files_;
    const std::unique_ptr<ConversionState> local_;
    std::uint64_t next_ = 0;
    bool converting_ = true;
};

// Worker threads that each take the next chunk, read it and convert it; the
// caller takes them back in file order. A fixed set of chunks circulates,
// so the memory stays bounded whatever the size of the source.
//
class Pipeline final : public ChunkSupply {
public:
    Pipeline(ConversionState& run, unsigned workers) : run_(run), reader_(run.SourceFile, run.chunkSize) {
        const unsigned inFlight = workers + 3;
        for (unsigned i = 0; i < inFlight; ++i) {
            chunks_.push_back(std::make_unique<Chunk>(run.chunkSize));
            free_.push_back(chunks_.back().get());
        }
        try {
            for (unsigned i = 0; i < workers; ++i) {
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
        finished_.wait(lock, [this] { return !order_.empty() && order_.front()->done; });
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

    void ReadOnly() override { converting_ = false; }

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
        MemoryFiles files;
        const std::unique_ptr<ConversionState> local = LocalState(run_, files);
        while (Chunk* chunk = Claim()) {
            try {
                if (reader_.ReadsAtOffsets()) reader_.Read(*chunk);
                if (converting_) ConvertChunkBody(*chunk, files, *local);
            } catch (...) {
                // Out of memory: the run ends with it, after the bytes before it.
                chunk->body.error = std::current_exception();
            }
            bool ended = false;
            {
                const std::lock_guard lock(mutex_);
                chunk->done = true;
                ended = chunk->ends && !ended_;
                ended_ = ended_ || chunk->ends;
            }
            finished_.notify_one();
            if (ended) freed_.notify_all();
        }
    }

    // The next chunk in file order for this thread, put in order at once;
    // read here when the chunks must be read one after another. Nullptr
    // once the source has ended or the pipeline stops.
    Chunk* Claim() {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return stopping_ || (started_ && (ended_ || !free_.empty())); });
        if (stopping_ || ended_) return nullptr;
        Chunk* chunk = free_.front();
        free_.pop_front();
        chunk->index = next_++;
        chunk->done = false;
        order_.push_back(chunk);
        if (!reader_.ReadsAtOffsets()) {
            reader_.Read(*chunk);
            ended_ = ended_ || chunk->ends;
        }
        return chunk;
    }

    ConversionState& run_;
    const ChunkReader reader_;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::atomic<bool> converting_{true};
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
    std::vector<std::thread> threads_;
};

// The source from the chunk where the pipeline's conversion stopped: its
// bytes and the error of its read, then the chunks after it.
class RestOfSource final : public SourceRest {
public:
    RestOfSource(ChunkSupply& supply, Chunk& first, std::size_t chunkSize)
        : supply_(supply), chunk_(&first), chunkSize_(chunkSize) {}

    // Once the bytes have all been handed out: the offset in the source
    // where they ended.
    std::uint64_t End() const { return end_; }

    int NextBytes(const std::uint8_t*& data, std::size_t& size) override {
        data = nullptr;
        size = 0;
        while (chunk_ != nullptr) {
            if (!handed_) {
                handed_ = true;
                if (chunk_->size > 0) {
                    data = chunk_->input.get();
                    size = chunk_->size;
                    return 0;
                }
            }
            const Chunk& chunk = *chunk_;
            if (chunk.ends) {
                end_ = chunk.index * chunkSize_ + chunk.size;
                chunk_ = nullptr;
                return chunk.readError;
            }
            supply_.Recycle();
            chunk_ = supply_.Next();
            handed_ = false;
        }
        return 0;
    }

private:
    ChunkSupply& supply_;
    Chunk* chunk_;
    const std::size_t chunkSize_;
    bool handed_ = false;
    std::uint64_t end_ = 0;
};

// Takes the chunks in file order into the destination record, with the
// lines across their edges.
class ChunkWriter {
public:
    ChunkWriter(ConversionState& state, const RunCallbacks& callbacks)
        : state_(state), callbacks_(callbacks), total_(state.SourceFile.FileSize()), edgeLine_(state.chunkSize),
          local_(LocalState(state, files_)) {}

    // Puts every chunk up to the one that ends the source, or raises the
    // first error in file order after the bytes before it.
    void Run(ChunkSupply& supply) {
        const std::size_t chunkSize = state_.chunkSize;
        // The bytes of the line across the edge before the next chunk, so
        // far, and the offset in the source of its first byte.
        std::vector<std::uint8_t> line;
        std::uint64_t lineStart = 0;
        state_.vertexLines = 0;
        state_.sourceSize = total_;
        for (;;) {
            Chunk& chunk = *supply.Next();
            const std::uint8_t* const input = chunk.input.get();
            const std::uint64_t chunkStart = chunk.index * chunkSize;
            const bool lineEnds = chunk.HeadEndsLine() || chunk.ends;
            if (line.empty()) lineStart = chunkStart;
            if (chunk.readError != 0 || (!lineEnds && line.size() + chunk.size > chunkSize)) {
                FinishOnOneThread(line, lineStart, chunk, supply);
                return;
            }
            line.insert(line.end(), input, input + chunk.bodyStart);
            if (lineEnds) {
                ConvertLines(line.data(), line.size(), edgeLine_, files_, *local_);
                line.clear();
                Put(edgeLine_, lineStart);
            }
            Put(chunk.body, chunkStart + chunk.bodyStart);
            ++state_.chunksConverted;
            if (line.empty()) lineStart = chunkStart + chunk.bodyEnd;
            line.insert(line.end(), input + chunk.bodyEnd, input + chunk.size);
            if (callbacks_.progress && chunk.size > 0)
                callbacks_.progress(chunk.index * chunkSize + chunk.size, total_);
            if (chunk.ends) {
                state_.bodyEnd = chunkStart + chunk.size;
                return;
            }
            supply.Recycle();
        }
    }

private:
    // Puts converted lines that start `start` bytes into the source, or
    // raises the error they ended with, after the bytes before that error.
    void Put(const ConvertedLines& lines, std::uint64_t start) {
        state_.DestFile.PutLarge(lines.output.Data(), lines.output.Size());
        if (lines.scratch) state_.Scratch = *lines.scratch;
        state_.vertexLines += lines.vertexLines;
        if (lines.error) {
            state_.Collecting = lines.collecting;
            state_.NumberText = lines.numberText;
            RaiseFrom(lines.error, start);
        }
    }

    // Raises the error of a conversion of bytes that start `start` bytes
    // into the source, its place counted from the source's start.
    [[noreturn]] static void RaiseFrom(const std::exception_ptr& error, std::uint64_t start) {
        try {
            std::rethrow_exception(error);
        } catch (Exception& e) {
            e.ShiftPlace(start);
            throw;
        }
    }

    // A line longer than a chunk, or a failed read: from the start of the
    // line held so far, the rest of the source goes through the
    // one-character steps on this thread, straight into the destination
    // record, over the chunks that the supply goes on reading.
    void FinishOnOneThread(const std::vector<std::uint8_t>& line,
                           std::uint64_t lineStart,
                           Chunk& chunk,
                           ChunkSupply& supply) {
        supply.ReadOnly();
        RestOfSource rest(supply, chunk, state_.chunkSize);
        MemoryFiles files;
        files.SetSource(line.data(), line.size(), &rest);
        files.SetOutput(state_.DestFile);
        const std::unique_ptr<ConversionState> local = LocalState(state_, files);
        local->Scratch = state_.Scratch;
        const std::exception_ptr error = ConvertThrough(*local);
        state_.Scratch = local->Scratch;
        if (error) {
            state_.Collecting = local->Collecting;
            state_.NumberText = local->NumberText;
            RaiseFrom(error, lineStart);
        }
        state_.vertexLines += local->vertexLines;
        state_.bodyEnd = rest.End();
    }

    ConversionState& state_;
    const RunCallbacks& callbacks_;
    const std::uint64_t total_;
    ConvertedLines edgeLine_;
    MemoryFiles files_;
    const std::unique_ptr<ConversionState> local_;
};

}  // namespace

bool ConvertBodyInChunks(ConversionState& state, const RunCallbacks& callbacks) {
    TextFileRecord& source = state.SourceFile;
    TextFileRecord& dest = state.DestFile;
    if (source.Mode() != RecordMode::Reading || dest.Mode() != RecordMode::Writing) return false;
    if (source.FileSize() < state.chunkedFrom || source.Kind() != FileKind::Disk || dest.Kind() != FileKind::Disk) {
        return false;
    }
    state.Collecting = false;
    state.NumberText.clear();
    state.chunksConverted = 0;
    ChunkWriter writer(state, callbacks);
    const unsigned workers = std::min(state.threads != 0 ? state.threads : AvailableProcessors(), kMostWorkers);
    std::unique_ptr<Pipeline> pipeline;
    if (workers >= 2) {
        try {
            pipeline = std::make_unique<Pipeline>(state, workers);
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
