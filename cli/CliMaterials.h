#pragma once
// The material files of a model: the .mtl files its mtllib lines name, and
// the textures and other maps those name, copied unchanged beside a
// destination in another folder under the same relative paths.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "files/FileSystem.h"

namespace zivore::cli {

// The files that the `mtllib` lines of the model `source` name, in their
// order, each once. The model may be of any size: it is read in blocks, and
// only the lines in which "mtllib" occurs are looked at. A model that cannot
// be read, or is no regular file (a pipe, a device), names none.
std::vector<std::string> MaterialLibrariesOf(const std::string& source);

// A file layer that passes every call on to another one, and finds the
// `mtllib` lines of a model in the bytes that a run reads of it at offsets,
// so that the model need not be opened and read again for them: in any
// order, on any thread, in reads of any size, a byte read twice or on two
// handles of the model counting once. What it finds is what
// MaterialLibrariesOf finds in the whole model. Where the reads leave that
// open, it finds nothing, and the model is read again for them: a part never
// read (as after a Ctrl-Z); a line inside a read that may be longer than
// half of MaterialLibrariesOf's block, or one across reads that it drops; a
// library line of more than a few KiB across the edge of two reads; a model
// read as a stream. Any thread may call it, as the layer beneath.
class LibraryWatch final : public FileSystem {
public:
    explicit LibraryWatch(FileSystem& files);
    ~LibraryWatch() override;
    LibraryWatch(const LibraryWatch&) = delete;
    LibraryWatch& operator=(const LibraryWatch&) = delete;

    // The model, by the name the runs open it with, whose libraries the
    // runs to come look for; "" for none. Forgets what was found before.
    void Watch(const std::string& source);
    // The libraries of the watched model, once runs have read every byte of
    // it; false while they have not, or the reads cannot tell them.
    bool Found(std::vector<std::string>& names);

    int OpenForReading(const std::string& name, FileHandle& handle) override;
    int OpenForWriting(const std::string& name, FileHandle& handle) override {
        return files_.OpenForWriting(name, handle);
    }
    FileKind KindOf(FileHandle handle) override { return files_.KindOf(handle); }
    std::uint64_t SizeOf(FileHandle handle) override { return files_.SizeOf(handle); }
    int Read(FileHandle handle, std::uint8_t* data, std::size_t size, std::size_t& done) override {
        return files_.Read(handle, data, size, done);
    }
    bool Changed(FileHandle handle) override { return files_.Changed(handle); }
    bool CanReadAt(FileHandle handle) override { return files_.CanReadAt(handle); }
    bool CanReadAgain(FileHandle handle) override { return files_.CanReadAgain(handle); }
    int ReadAt(
        FileHandle handle, std::uint64_t offset, std::uint8_t* data, std::size_t size, std::size_t& done) override;
    int Write(FileHandle handle, const std::uint8_t* data, std::size_t size) override {
        return files_.Write(handle, data, size);
    }
    int Close(FileHandle handle) override;
    void Discard(FileHandle handle) override;
    bool IsExistingFile(const std::string& name) override { return files_.IsExistingFile(name); }

    // What one read of the model tells of its libraries, and what the
    // pieces from the model's start on tell (CliMaterials.cpp).
    struct Piece;
    struct Findings;

private:
    // Takes `handle` off the watched ones before the layer lets it go, and
    // its number with it.
    void Forget(FileHandle handle);
    // Looks at the bytes that a read of a watched handle gave from `offset`
    // on which no read looked at before.
    void Look(FileHandle handle, std::uint64_t offset, const std::uint8_t* data, std::size_t size);
    // Takes the pieces that follow the findings, in their order, into them.
    void Fold();

    FileSystem& files_;
    std::mutex lock_;
    // Whether a model is watched, read without the lock by every ReadAt.
    std::atomic<bool> watching_{false};
    std::string watched_;
    // The handles open on the watched model.
    std::vector<FileHandle> handles_;
    // The model's size, as at the first open of it; opened_ once it was.
    std::uint64_t size_ = 0;
    bool opened_ = false;
    // What the reads found, or a failure to look (memory, another size at
    // another open), after which nothing is found.
    bool spoiled_ = false;
    // What the model's bytes up to findings_->at told.
    std::unique_ptr<Findings> findings_;
    // The parts read after those, by their offsets, without overlap, until
    // the ones before them are there: a piece that a read claimed is looked
    // at after the lock is let go.
    std::map<std::uint64_t, std::unique_ptr<Piece>> pieces_;
};

// Copies the material files of the model `source` beside `destination`: the
// `libraries` its `mtllib` lines name, and the files their map statements name
// (map_Kd, map_Bump, bump, norm, disp, decal, refl and every other map_
// statement: the statement's last word, after its options). A
// file already there with the same bytes is left alone, one with other bytes
// is replaced only with `force`; `warn` is told of each file that is
// missing, left as it was, not a relative path below the model's folder, or
// that could not be copied. Nothing of this fails the run.
void CarryMaterials(const std::string& source,
                    const std::string& destination,
                    const std::vector<std::string>& libraries,
                    bool force,
                    const std::function<void(const std::string&)>& warn);

}  // namespace zivore::cli
