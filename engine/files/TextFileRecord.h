#pragma once
// Buffered records over the system's files: a 128-byte buffer, one system read
// per 128 bytes of source and one system write per 128 bytes of destination
// plus one at the close. Bytes pass through untouched; Ctrl-Z (26) marks the
// end of the readable text. Every failure raises EInOutError.
//
// AtEnd, NextChar, PutChar and PutText run once per byte of large files, so
// their common case (data in the buffer, room in the buffer of a disk
// destination) is inline here; refills, writes, device flushes and every
// error are out of line in TextFileRecord.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "files/ErrorCodes.h"
#include "files/FileSystem.h"

namespace zivore {

enum class RecordMode { Unbound, Closed, Reading, Writing };

class TextFileRecord {
public:
    static constexpr std::uint32_t kBufferSize = 128;
    static constexpr std::uint8_t kCtrlZ = 26;

    // The record model's own error codes.
    static constexpr int kNotBound = codes::kNotBound;
    static constexpr int kNotOpen = codes::kNotOpen;
    static constexpr int kNotForReading = codes::kNotForReading;
    static constexpr int kNotForWriting = codes::kNotForWriting;

    // The record reaches files through `files`, which must outlive it.
    explicit TextFileRecord(FileSystem& files = SystemFileSystem());
    // A record still open is closed: waiting bytes are written out and the
    // file released; errors of that close are not reported.
    ~TextFileRecord();
    TextFileRecord(const TextFileRecord&) = delete;
    TextFileRecord& operator=(const TextFileRecord&) = delete;

    // Closes the record if it is still open (errors of that close are not
    // reported; the old file is released either way), then takes the whole
    // name, of any length; the system decides whether it can use it.
    void BindName(std::string_view name);
    // Both close a record that is still open first, as BindName does.
    void OpenForReading();
    void OpenForWriting();

    bool AtEnd() {
        // Fill is non-zero only while Reading, so this test also checks the mode.
        if (position_ < fill_) {
            return buffer_[position_] == kCtrlZ;
        }
        return AtEndSlow();
    }

    std::uint8_t NextChar() {
        if (position_ < fill_) {
            const std::uint8_t byte = buffer_[position_];
            if (byte != kCtrlZ) {
                ++position_;
            }
            return byte;
        }
        return NextCharSlow();
    }

    void PutChar(std::uint8_t byte) {
        // The limit is the buffer size only while Writing to a destination
        // without device flush; otherwise 0, which sends every put below.
        if (position_ < putLimit_) {
            buffer_[position_++] = byte;
            return;
        }
        PutCharSlow(byte);
    }

    void PutText(std::string_view text) {
        // A text that would fill the buffer exactly is written out at once,
        // so only a text shorter than the room left stays here.
        if (text.size() <= kShortText && static_cast<std::size_t>(position_) + text.size() < putLimit_) {
            CopyShort(buffer_.data() + position_, text.data(), text.size());
            position_ += static_cast<std::uint32_t>(text.size());
            return;
        }
        PutTextSlow(text);
    }

    void PutLineEnd() { PutText("\r\n"); }
    void CloseRecord();

    // Block access for a reader that handles many bytes at a time, with the
    // same effect as the byte-wise operations and never a system call.
    //
    // Reading: the bytes NextChar would hand out one after another from the
    // buffer, up to (not including) a Ctrl-Z; none when a refill is due.
    const std::uint8_t* Buffered() const { return buffer_.data() + position_; }
    std::uint32_t BufferedCount() const { return position_ < readable_ ? readable_ - position_ : 0; }
    // Hands out `count` of them (at most BufferedCount()), as that many
    // NextChar calls would.
    void Skip(std::uint32_t count) { position_ += count; }
    // Writing: how many bytes PutChar would store in the buffer before the
    // next one writes it out; 0 unless Writing without device flush.
    std::uint32_t PutRoom() const { return position_ < putLimit_ ? putLimit_ - position_ : 0; }
    // Stores `count` bytes (at most PutRoom()), as that many PutChar calls would.
    void PutBuffered(const std::uint8_t* data, std::uint32_t count) {
        std::memcpy(buffer_.data() + position_, data, count);
        position_ += count;
    }

    // The size of the file as it was opened for reading, when it is a regular
    // file; 0 otherwise.
    std::uint64_t FileSize() const { return mode_ == RecordMode::Reading ? files_->SizeOf(handle_) : 0; }

    // Stores `count` bytes with the effect of PutChar on each of them: the
    // same bytes reach the file at the same 128-byte edges, and a buffer they
    // fill exactly waits for the next put or the close; but whole buffers go
    // straight from `data` to the file layer in one call.
    void PutLarge(const std::uint8_t* data, std::size_t count);

    // What the open file is; Unknown when none is open.
    FileKind Kind() const {
        return mode_ == RecordMode::Reading || mode_ == RecordMode::Writing ? files_->KindOf(handle_)
                                                                            : FileKind::Unknown;
    }
    FileSystem& Files() const { return *files_; }
    FileHandle Handle() const { return handle_; }

    RecordMode Mode() const { return mode_; }
    const std::string& Name() const { return name_; }

private:
    // Copies n <= kShortText bytes. The short texts of the hot path (the
    // numbers) are copied as two overlapping blocks of a fixed size, which
    // the compiler makes plain moves, instead of a call.
    static constexpr std::size_t kShortText = 32;
    static void CopyShort(std::uint8_t* to, const char* from, std::size_t n) {
        if (n >= 16) {
            std::memcpy(to, from, 16);
            std::memcpy(to + n - 16, from + n - 16, 16);
        } else if (n >= 8) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n != 0) {
            to[0] = static_cast<std::uint8_t>(from[0]);
            to[n / 2] = static_cast<std::uint8_t>(from[n / 2]);
            to[n - 1] = static_cast<std::uint8_t>(from[n - 1]);
        }
    }

    void Open(bool forWriting);
    bool AtEndSlow();
    std::uint8_t NextCharSlow();
    void PutCharSlow(std::uint8_t byte);
    void PutTextSlow(std::string_view text);
    void Refill();
    void WriteOutBuffer();
    void StatementFlush();
    void ReleaseHandle();
    // Closes a record left open, writing out what waits; reports nothing.
    void CloseQuietly() noexcept;
    void SetMode(RecordMode mode);

    FileSystem* files_;
    FileHandle handle_ = kNoFile;
    RecordMode mode_ = RecordMode::Unbound;
    std::uint32_t position_ = 0;
    // Reading: the valid bytes in the buffer. Always 0 in every other mode.
    std::uint32_t fill_ = 0;
    // Reading: where the first Ctrl-Z of the buffer lies, or fill_ when it
    // holds none. Position never passes it. Always 0 in every other mode.
    std::uint32_t readable_ = 0;
    // Writing without device flush: kBufferSize. Always 0 otherwise.
    std::uint32_t putLimit_ = 0;
    bool deviceFlush_ = false;
    std::string name_;
    std::array<std::uint8_t, kBufferSize> buffer_{};
};

// True when an entry of exactly this name exists and is not a directory.
// An empty name gives false. Never raises.
bool SourceExists(std::string_view name, FileSystem& files = SystemFileSystem());

}  // namespace zivore
