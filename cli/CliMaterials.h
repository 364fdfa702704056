#pragma once
// The material files of a model: the .mtl files its mtllib lines name, and
// the textures and other maps those name, copied unchanged beside a
// destination in another folder under the same relative paths.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "files/FileSystem.h"

namespace zivore::cli {

// The files that the `mtllib` lines of the model `source` name, in their
// order, each once. The model may be of any size: it is read in blocks, and
// only the lines in which "mtllib" occurs are looked at. A model that cannot
// be read names none.
std::vector<std::string> MaterialLibrariesOf(const std::string& source);

// A file layer that passes every call on to another one, and looks for the
// `mtllib` lines of a model that a run reads whole in one read from its
// start (a small regular file read at offsets), so that the model need not
// be opened and read again for them: what it finds is what
// MaterialLibrariesOf finds in those bytes. Any thread may call it, as the
// layer beneath.
class LibraryWatch final : public FileSystem {
public:
    explicit LibraryWatch(FileSystem& files) : files_(files) {}

    // The model, by the name the runs open it with, whose libraries the
    // runs to come look for; "" for none. Forgets what was found before.
    void Watch(const std::string& source);
    // The libraries of the watched model, once a run has read it whole;
    // false while none has.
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

private:
    // Takes `handle` off the watched ones before the layer lets it go, and
    // its number with it.
    void Forget(FileHandle handle);

    FileSystem& files_;
    std::mutex lock_;
    std::string watched_;
    // The handles open on the watched model, each with the model's size at
    // its open.
    std::vector<std::pair<FileHandle, std::uint64_t>> handles_;
    bool found_ = false;
    std::vector<std::string> names_;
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
