#include "run/ChunkedRun.h"

#include <algorithm>
#include <atomic>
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

#include "Errors.h"
#include "files/FileSystem.h"
#include "platform/Processors.h"
#include "run/LineScan.h"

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

// Hands out the source of a conversion through the records piece by piece,
// after the piece it started with: the blocks the pipeline goes on reading.
class PieceStream {
public:
    virtual ~PieceStream() = default;
    // The next piece in `data` and `size` (0 at the end of the source), or
    // the error code of a failed read.
    virtual int NextPiece(const std::uint8_t*& data, std::size_t& size) = 0;
};

// The file layer of one conversion through the records: the source is a
// piece of memory (then, for the rest of a source converted on one thread,
// the pieces of a stream), and the destination an output buffer or the
// run's own record.
class ChunkFiles final : public FileSystem {
public:
    void SetSource(const std::uint8_t* data, std::size_t size, PieceStream* more = nullptr) {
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
            if (const int code = more_->NextPiece(data_, size_); code != 0) {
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
    PieceStream* more_ = nullptr;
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
        if (!VertexLineAt(p, end)) p = FindVertexLineAfterEnd(p, end);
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

// What Scratch holds before a piece is converted: a zero exponent with a
// non-zero significand, which no rounding gives, so that after the piece it
// tells whether a number was scaled there.
const Real6 kUnwrittenScratch = real6::FromBits(real6::PackBits(false, 0, ~std::uint64_t{0}));

// What the conversion of a piece of the source gave: its output, the error
// it ended with, and what it left in the state.
struct Piece {
    explicit Piece(std::size_t capacity) : output(capacity) {}

    OutputBuffer output;
    std::exception_ptr error;
    // What the piece's last scaled number left in Scratch, or kUnwrittenScratch.
    Real6 scratch;
    // The number being collected when the conversion failed.
    bool collecting = false;
    std::string numberText;
};

// Converts a piece that starts a line in one pass over its lines, where that
// is exact; false (the output then partly written) where it is not: a number
// that does not scale, a line that may reach the column limit.
bool ConvertPieceInOnePass(const std::uint8_t* data, std::size_t size, Piece& piece, ConversionState& local) {
    piece.output.Clear();
    piece.error = nullptr;
    local.Scratch = kUnwrittenScratch;
    const bool shortLines = size <= static_cast<std::uint64_t>(local.columnLimit);
    if (shortLines && ConvertLines(data, data + size, local.Factor, local.Scratch, piece.output)) {
        piece.scratch = local.Scratch;
        return true;
    }
    return false;
}

// Converts a piece that starts a line by the one-character steps, whose error
// and collected number the piece then keeps.
void ConvertPieceInSteps(
    const std::uint8_t* data, std::size_t size, Piece& piece, ChunkFiles& files, ConversionState& local) {
    piece.output.Clear();
    piece.error = nullptr;
    local.Scratch = kUnwrittenScratch;
    files.SetSource(data, size);
    files.SetOutput(piece.output);
    piece.error = ConvertThrough(local);
    piece.scratch = local.Scratch;
    if (piece.error) {
        piece.collecting = local.Collecting;
        piece.numberText = local.NumberText;
    }
}

void ConvertPiece(const std::uint8_t* data, std::size_t size, Piece& piece, ChunkFiles& files, ConversionState& local) {
    if (!ConvertPieceInOnePass(data, size, piece, local)) ConvertPieceInSteps(data, size, piece, files, local);
}

bool IsLineEnd(std::uint8_t c) { return c == kCR || c == kLF; }

// A block of the source: chunkSize bytes at a fixed offset, read and
// converted by a worker. A block after the first starts inside a line, so
// the worker converts its body, from right after its first line end to
// right after its last one (or to its end, when the source ends in it).
// The head before the body and the tail after it belong to the lines
// across the block's edges, which the writer converts once it holds both
// of their sides.
struct Block {
    explicit Block(std::size_t blockSize) : input(new std::uint8_t[blockSize]), body(blockSize + blockSize / 2) {}

    // The head holds a line end, so the line from the block before ends in it.
    bool HeadEndsLine() const { return bodyStart > 0 && IsLineEnd(input[bodyStart - 1]); }

    std::uint64_t index = 0;
    // The block's bytes as read. Not zeroed: pages that are never written
    // are never touched.
    std::unique_ptr<std::uint8_t[]> input;
    // The bytes, up to a Ctrl-Z.
    std::size_t size = 0;
    // The code of a failed read, which comes after the bytes read before it.
    int readError = 0;
    // The source ends in this block: at its end, at a Ctrl-Z or at a failed read.
    bool ends = false;
    std::size_t bodyStart = 0;
    std::size_t bodyEnd = 0;
    Piece body;
    bool done = false;
};

// Finds the end of the source in the block's `data` (its first Ctrl-Z) and
// the body between its head and its tail.
void FindBody(Block& block, const std::uint8_t* data) {
    if (const void* ctrlZ = std::memchr(data, kCtrlZ, block.size)) {
        block.size = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ctrlZ) - data);
        // A read that failed after it does not count.
        block.readError = 0;
        block.ends = true;
    }
    const std::uint8_t* const end = data + block.size;
    const std::uint8_t* start = data;
    if (block.index > 0) {
        start = FindLineEnd(data, end);
        if (start < end) ++start;
    }
    const std::uint8_t* stop = end;
    if (!block.ends) {
        while (stop > start && !IsLineEnd(stop[-1])) --stop;
    }
    block.bodyStart = static_cast<std::size_t>(start - data);
    block.bodyEnd = static_cast<std::size_t>(stop - data);
}

// Converts the body of a block that was read whole.
void ConvertBlockBody(Block& block, ChunkFiles& files, ConversionState& local) {
    if (block.readError != 0) return;
    ConvertPiece(block.input.get() + block.bodyStart, block.bodyEnd - block.bodyStart, block.body, files, local);
}

// Reads the blocks of a source: at their offsets, from any thread and in
// any order, where the file layer can, otherwise one after another.
class BlockReader {
public:
    BlockReader(TextFileRecord& source, std::size_t blockSize)
        : files_(source.Files()), handle_(source.Handle()), blockSize_(blockSize),
          atOffsets_(files_.CanReadAt(handle_)) {}

    // False when the blocks must be read one at a time, in the order of their index.
    bool ReadsAtOffsets() const { return atOffsets_; }

    // Reads block.index whole into its input and finds its body.
    void Read(Block& block) const {
        std::size_t got = 0;
        const int code = ReadInto(block, 0, blockSize_, got);
        block.size = got;
        block.readError = code;
        block.ends = code != 0 || got < blockSize_;
        FindBody(block, block.input.get());
    }

private:
    // Reads up to `size` bytes of the block from `from` on into its input,
    // until they are all there, the source ends or a read fails; `got` is
    // the count read, the result the code of the failed read or 0.
    int ReadInto(Block& block, std::size_t from, std::size_t size, std::size_t& got) const {
        std::uint8_t* const into = block.input.get() + from;
        const std::uint64_t offset = block.index * blockSize_ + from;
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
    const std::size_t blockSize_;
    const bool atOffsets_;
};

// The blocks of the source in file order, read and converted.
class BlockSupply {
public:
    virtual ~BlockSupply() = default;
    // The next block in file order, once it is read and (unless ReadOnly
    // was called) its body converted. Only for blocks up to the first one
    // that ends the source.
    virtual Block* Next() = 0;
    // Gives the block that Next returned back for new input.
    virtual void Recycle() = 0;
    // From now on the blocks are only read, into their input, and their
    // bodies are no longer converted.
    virtual void ReadOnly() = 0;
};

// The blocks one after another on the calling thread.
class BlocksHere final : public BlockSupply {
public:
    explicit BlocksHere(ConversionState& state)
        : reader_(state.SourceFile, state.chunkSize), block_(state.chunkSize), local_(LocalState(state, files_)) {}

    Block* Next() override {
        block_.index = next_++;
        reader_.Read(block_);
        if (converting_) ConvertBlockBody(block_, files_, *local_);
        return &block_;
    }
    void Recycle() override {}
    void ReadOnly() override { converting_ = false; }

private:
    BlockReader reader_;
    Block block_;
    ChunkFiles files_;
    const std::unique_ptr<ConversionState> local_;
    std::uint64_t next_ = 0;
    bool converting_ = true;
};

// Worker threads that each take the next block, read it and convert it; the
// caller takes them back in file order. A fixed set of blocks circulates,
// so the memory stays bounded whatever the size of the source.
//
class Pipeline final : public BlockSupply {
public:
    Pipeline(ConversionState& run, unsigned workers)
        : run_(run), reader_(run.SourceFile, run.chunkSize) {
        const unsigned inFlight = workers + 3;
        for (unsigned i = 0; i < inFlight; ++i) {
            blocks_.push_back(std::make_unique<Block>(run.chunkSize));
            free_.push_back(blocks_.back().get());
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

    Block* Next() override {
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
        ChunkFiles files;
        const std::unique_ptr<ConversionState> local = LocalState(run_, files);
        while (Block* block = Claim()) {
            try {
                if (reader_.ReadsAtOffsets()) reader_.Read(*block);
                if (converting_) ConvertBlockBody(*block, files, *local);
            } catch (...) {
                // Out of memory: the run ends with it, after the bytes before it.
                block->body.error = std::current_exception();
            }
            bool ended = false;
            {
                const std::lock_guard lock(mutex_);
                block->done = true;
                ended = block->ends && !ended_;
                ended_ = ended_ || block->ends;
            }
            finished_.notify_one();
            if (ended) freed_.notify_all();
        }
    }

    // The next block in file order for this thread, put in order at once;
    // read here when the blocks must be read one after another. Nullptr
    // once the source has ended or the pipeline stops.
    Block* Claim() {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return stopping_ || (started_ && (ended_ || !free_.empty())); });
        if (stopping_ || ended_) return nullptr;
        Block* block = free_.front();
        free_.pop_front();
        block->index = next_++;
        block->done = false;
        order_.push_back(block);
        if (!reader_.ReadsAtOffsets()) {
            reader_.Read(*block);
            ended_ = ended_ || block->ends;
        }
        return block;
    }

    ConversionState& run_;
    const BlockReader reader_;
    std::vector<std::unique_ptr<Block>> blocks_;
    std::atomic<bool> converting_{true};
    std::mutex mutex_;
    // One signal per kind of waiter: the workers (a block is free, the
    // source ended, the pipeline stops) and the caller (a block is done).
    std::condition_variable freed_;
    std::condition_variable finished_;
    std::deque<Block*> free_;
    std::deque<Block*> order_;
    std::uint64_t next_ = 0;
    bool started_ = false;
    bool stopping_ = false;
    bool ended_ = false;
    std::vector<std::thread> threads_;
};

// The source from the block where the pipeline's conversion stopped: its
// bytes and the error of its read, then the blocks after it.
class RestOfSource final : public PieceStream {
public:
    RestOfSource(BlockSupply& supply, Block& first) : supply_(supply), block_(&first) {}

    int NextPiece(const std::uint8_t*& data, std::size_t& size) override {
        data = nullptr;
        size = 0;
        while (block_ != nullptr) {
            if (!handed_) {
                handed_ = true;
                if (block_->size > 0) {
                    data = block_->input.get();
                    size = block_->size;
                    return 0;
                }
            }
            const Block& block = *block_;
            if (block.ends) {
                block_ = nullptr;
                return block.readError;
            }
            supply_.Recycle();
            block_ = supply_.Next();
            handed_ = false;
        }
        return 0;
    }

private:
    BlockSupply& supply_;
    Block* block_;
    bool handed_ = false;
};

// Takes the blocks in file order into the destination record, with the
// lines across their edges.
class BlockWriter {
public:
    BlockWriter(ConversionState& state, const RunCallbacks& callbacks)
        : state_(state), callbacks_(callbacks), total_(state.SourceFile.FileSize()), edgeLine_(state.chunkSize),
          local_(LocalState(state, files_)) {}

    // Puts every block up to the one that ends the source, or raises the
    // first error in file order after the bytes before it.
    void Run(BlockSupply& supply) {
        const std::size_t blockSize = state_.chunkSize;
        // The bytes of the line across the edge before the next block, so far.
        std::vector<std::uint8_t> line;
        for (;;) {
            Block& block = *supply.Next();
            const std::uint8_t* const input = block.input.get();
            const bool lineEnds = block.HeadEndsLine() || block.ends;
            if (block.readError != 0 || (!lineEnds && line.size() + block.size > blockSize)) {
                FinishOnOneThread(line, block, supply);
                return;
            }
            line.insert(line.end(), input, input + block.bodyStart);
            if (lineEnds) {
                ConvertPiece(line.data(), line.size(), edgeLine_, files_, *local_);
                line.clear();
                Put(edgeLine_);
            }
            Put(block.body);
            ++state_.chunksConverted;
            line.insert(line.end(), input + block.bodyEnd, input + block.size);
            if (callbacks_.progress && block.size > 0)
                callbacks_.progress(block.index * blockSize + block.size, total_);
            if (block.ends) return;
            supply.Recycle();
        }
    }

private:
    // Puts a converted piece, or raises the error it ended with, after the
    // bytes before that error.
    void Put(const Piece& piece) {
        state_.DestFile.PutLarge(piece.output.Data(), piece.output.Size());
        if (!(piece.scratch == kUnwrittenScratch)) state_.Scratch = piece.scratch;
        if (piece.error) {
            state_.Collecting = piece.collecting;
            state_.NumberText = piece.numberText;
            std::rethrow_exception(piece.error);
        }
    }

    // A line longer than a block, or a failed read: from the start of the
    // line held so far, the rest of the source goes through the
    // one-character steps on this thread, straight into the destination
    // record, over the blocks that the supply goes on reading.
    void FinishOnOneThread(const std::vector<std::uint8_t>& line, Block& block, BlockSupply& supply) {
        supply.ReadOnly();
        RestOfSource rest(supply, block);
        ChunkFiles files;
        files.SetSource(line.data(), line.size(), &rest);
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

    ConversionState& state_;
    const RunCallbacks& callbacks_;
    const std::uint64_t total_;
    Piece edgeLine_;
    ChunkFiles files_;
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
    BlockWriter writer(state, callbacks);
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
        BlocksHere here(state);
        writer.Run(here);
    }
    return true;
}

}  // namespace zivore
