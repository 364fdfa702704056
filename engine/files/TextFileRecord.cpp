/*
 * Implements the out-of-line half of a buffered record that reads or writes one file through a
 * FileSystem. A name is bound first, then an open picks the direction; reading and writing share
 * one buffer and one position, so the mode decides what both mean. The inline operations fall
 * through to the slow ones here when the buffer runs out, the mode is wrong or a device needs
 * flushing. Nonzero codes from the file layer become EInOutError, except in the quiet close that
 * rebinding, reopening and destruction use.
 */
#include "files/TextFileRecord.h"

#include <algorithm>
#include <string>

#include "Errors.h"
#include "files/ErrorCodes.h"

namespace zivore {

TextFileRecord::TextFileRecord(FileSystem& files) : files_(&files) {}

TextFileRecord::~TextFileRecord() {
    if (mode_ == RecordMode::Reading || mode_ == RecordMode::Writing) {
        CloseQuietly();
    }
}

// Resets the counters that the inline paths test, so that after a mode change they drop into the
// slow paths, where the mode is checked. The put limit is derived from deviceFlush_, so that flag
// must be settled before this is called. The position survives a switch to Reading or Writing;
// Open has zeroed it by then.
void TextFileRecord::SetMode(RecordMode mode) {
    mode_ = mode;
    if (mode != RecordMode::Reading && mode != RecordMode::Writing) {
        position_ = 0;
    }
    if (mode != RecordMode::Reading) {
        fill_ = 0;
        readable_ = 0;
    }
    putLimit_ = (mode == RecordMode::Writing && !deviceFlush_) ? kBufferSize : 0;
}

void TextFileRecord::BindName(std::string_view name) {
    if (mode_ == RecordMode::Reading || mode_ == RecordMode::Writing) {
        CloseQuietly();
    }
    // Copied before it replaces the old name: `name` may view the old one.
    std::string copy(name);
    name_.swap(copy);
    position_ = 0;
    fill_ = 0;
    readable_ = 0;
    deviceFlush_ = false;
    SetMode(RecordMode::Closed);
}

void TextFileRecord::OpenForReading() { Open(false); }

void TextFileRecord::OpenForWriting() { Open(true); }

void TextFileRecord::Open(bool forWriting) {
    if (mode_ == RecordMode::Unbound) {
        throw EInOutError(kNotBound);
    }
    if (mode_ == RecordMode::Reading || mode_ == RecordMode::Writing) {
        CloseQuietly();
    }
    position_ = 0;
    fill_ = 0;
    readable_ = 0;
    deviceFlush_ = false;

    FileHandle handle = kNoFile;
    const int code = forWriting ? files_->OpenForWriting(name_, handle) : files_->OpenForReading(name_, handle);
    if (code != 0) {
        SetMode(RecordMode::Closed);
        throw EInOutError(code);
    }
    // Stored only after a successful open, so a failed one leaves no handle to release.
    handle_ = handle;

    if (forWriting) {
        const FileKind kind = files_->KindOf(handle_);
        if (kind == FileKind::Unknown) {
            ReleaseHandle();
            SetMode(RecordMode::Closed);
            throw EInOutError(kNotForWriting);
        }
        deviceFlush_ = kind == FileKind::CharacterDevice;
    }
    SetMode(forWriting ? RecordMode::Writing : RecordMode::Reading);
}

// Peeks by taking a byte and stepping back. The step back cannot underflow: any byte other than
// Ctrl-Z has just moved the position forward by one, even right after a refill (0 to 1, then back
// to 0).
bool TextFileRecord::AtEndSlow() {
    if (NextCharSlow() == kCtrlZ) {
        return true;
    }
    // Hand the byte out again at the next NextChar.
    --position_;
    return false;
}

std::uint8_t TextFileRecord::NextCharSlow() {
    if (mode_ != RecordMode::Reading) {
        throw EInOutError(kNotForReading);
    }
    if (position_ >= fill_) {
        Refill();
        if (fill_ == 0) {
            // The end of the data reads as a Ctrl-Z that is never passed,
            // so later calls return it again without a system read.
            buffer_[0] = kCtrlZ;
            fill_ = 1;
            readable_ = 0;
            return kCtrlZ;
        }
    }
    const std::uint8_t byte = buffer_[position_];
    if (byte != kCtrlZ) {
        ++position_;
    }
    return byte;
}

// The counters are cleared before the read, so if it throws, the buffer counts as empty and the
// next call reads again.
void TextFileRecord::Refill() {
    position_ = 0;
    fill_ = 0;
    readable_ = 0;
    std::size_t done = 0;
    int code = files_->Read(handle_, buffer_.data(), kBufferSize, done);
    // A read of a pipe whose writer has gone counts as the end of the data.
    if (code == codes::kBrokenPipe) {
        code = 0;
        done = 0;
    }
    if (code != 0) {
        throw EInOutError(code);
    }
    fill_ = static_cast<std::uint32_t>(std::min<std::size_t>(done, kBufferSize));
    // With 100 bytes read and a Ctrl-Z at index 40, fill_ is 100 and readable_ is 40; without one,
    // both are 100.
    const void* ctrlZ = std::memchr(buffer_.data(), kCtrlZ, fill_);
    readable_ =
        ctrlZ == nullptr ? fill_ : static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(ctrlZ) - buffer_.data());
}

void TextFileRecord::WriteOutBuffer() {
    // The waiting bytes leave the buffer whether or not the system takes them.
    const std::uint32_t count = position_;
    position_ = 0;
    const int code = files_->Write(handle_, buffer_.data(), count);
    if (code != 0) {
        throw EInOutError(code);
    }
}

// Runs at the end of the slow puts. A device gets its bytes at once, while for other files they
// stay in the buffer.
void TextFileRecord::StatementFlush() {
    switch (mode_) {
    case RecordMode::Writing:
        if (deviceFlush_ && position_ > 0) {
            WriteOutBuffer();
        }
        return;
    case RecordMode::Reading:
        return;
    default:
        throw EInOutError(kNotOpen);
    }
}

void TextFileRecord::PutCharSlow(std::uint8_t byte) {
    if (mode_ != RecordMode::Writing) {
        throw EInOutError(kNotForWriting);
    }
    // The room is made before the byte is stored, so the 128th byte waits in a full buffer and the
    // 129th triggers the write.
    if (position_ >= kBufferSize) {
        WriteOutBuffer();
    }
    buffer_[position_++] = byte;
    StatementFlush();
}

void TextFileRecord::PutTextSlow(std::string_view text) {
    if (mode_ != RecordMode::Writing) {
        throw EInOutError(kNotForWriting);
    }
    const char* next = text.data();
    std::size_t left = text.size();
    // At position 120, a text of 10 bytes puts 8 in the buffer, writes 128 and leaves 2 waiting; a
    // text of 8 is written at once and leaves none. A buffer already full has room 0 and is
    // written first. The loop ends with fewer bytes left than there is room, so the copy below
    // fits.
    while (left >= kBufferSize - position_) {
        const std::uint32_t room = kBufferSize - position_;
        if (room > 0) {
            std::memcpy(buffer_.data() + position_, next, room);
        }
        next += room;
        left -= room;
        position_ = kBufferSize;
        WriteOutBuffer();
    }
    if (left > 0) {
        std::memcpy(buffer_.data() + position_, next, left);
    }
    position_ += static_cast<std::uint32_t>(left);
    StatementFlush();
}

void TextFileRecord::PutLarge(const std::uint8_t* data, std::size_t count) {
    if (mode_ != RecordMode::Writing) {
        throw EInOutError(kNotForWriting);
    }
    if (deviceFlush_) {
        PutTextSlow(std::string_view(reinterpret_cast<const char*>(data), count));
        return;
    }
    // A buffer that the bytes fill exactly waits for the next put or the
    // close, as after PutChar and PutBuffered, the puts that end the lines
    // of the body.
    if (count <= kBufferSize - position_) {
        std::memcpy(buffer_.data() + position_, data, count);
        position_ += static_cast<std::uint32_t>(count);
        return;
    }
    // The count exceeds the room here, so at least one byte remains after the buffer is topped up
    // and written.
    if (position_ > 0) {
        const std::uint32_t room = kBufferSize - position_;
        std::memcpy(buffer_.data() + position_, data, room);
        data += room;
        count -= room;
        position_ = kBufferSize;
        WriteOutBuffer();
    }
    // Between 1 and 128 bytes are held back, never 0, so an exact multiple keeps its last full
    // block waiting. At position 28 with 400 bytes, 100 complete the buffer, 256 of the other 300
    // go out in one call and 44 stay.
    const std::size_t last = count % kBufferSize == 0 ? kBufferSize : count % kBufferSize;
    const std::size_t whole = count - last;
    if (whole > 0) {
        const int code = files_->Write(handle_, data, whole);
        if (code != 0) {
            throw EInOutError(code);
        }
        data += whole;
        count -= whole;
    }
    std::memcpy(buffer_.data(), data, count);
    position_ = static_cast<std::uint32_t>(count);
}

// After a refused write the position is already 0, so a second call skips the write and goes on to
// close the file.
void TextFileRecord::CloseRecord() {
    if (mode_ != RecordMode::Reading && mode_ != RecordMode::Writing) {
        throw EInOutError(kNotOpen);
    }
    if (mode_ == RecordMode::Writing && position_ > 0) {
        // A refused write leaves the record Writing with its handle held.
        WriteOutBuffer();
    }
    const FileHandle handle = handle_;
    // The handle and mode are given up before the system close, so a failing close still leaves
    // the record Closed and the destructor does not close it again.
    handle_ = kNoFile;
    SetMode(RecordMode::Closed);
    const int code = files_->Close(handle);
    if (code != 0) {
        throw EInOutError(code);
    }
}

void TextFileRecord::ReleaseHandle() {
    const FileHandle handle = handle_;
    handle_ = kNoFile;
    if (handle != kNoFile) {
        files_->Discard(handle);
    }
}

// The write and the release have separate try blocks, so an exception from the write cannot keep
// the file from being released. An error code from the write is dropped too.
void TextFileRecord::CloseQuietly() noexcept {
    try {
        if (mode_ == RecordMode::Writing && position_ > 0) {
            const std::uint32_t count = position_;
            position_ = 0;
            files_->Write(handle_, buffer_.data(), count);
        }
    } catch (...) {
        // Nothing of this close is reported; the file is released below.
    }
    try {
        ReleaseHandle();
    } catch (...) {
    }
    handle_ = kNoFile;
    SetMode(RecordMode::Closed);
}

bool SourceExists(std::string_view name, FileSystem& files) {
    if (name.empty()) {
        return false;
    }
    // Building the string can throw as well, so it happens inside the try and also ends in false.
    try {
        return files.IsExistingFile(std::string(name));
    } catch (...) {
        return false;
    }
}

}  // namespace zivore
