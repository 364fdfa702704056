#pragma once
// Buffered records over the system's files: a 128-byte buffer, one system read
// per 128 bytes of source and one system write per 128 bytes of destination
// plus one at the close. Bytes pass through untouched; Ctrl-Z (26) marks the
// end of the readable text. Every failure raises EInOutError.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "PlatformFile.h"

namespace zivore {

enum class RecordMode { Unbound, Closed, Reading, Writing };

class TextFileRecord {
public:
    static constexpr std::uint32_t kBufferSize = 128;

    // The record reaches files through `files`, which must outlive it.
    explicit TextFileRecord(FileSystem& files = SystemFileSystem());
    ~TextFileRecord();
    TextFileRecord(const TextFileRecord&) = delete;
    TextFileRecord& operator=(const TextFileRecord&) = delete;

    // Closes the record if it is still open (errors of that close are not
    // reported; the old file is released either way), then takes the name.
    void BindName(std::string_view name);
    void OpenForReading();
    void OpenForWriting();
    bool AtEnd();
    std::uint8_t NextChar();
    void PutChar(std::uint8_t byte);
    void PutText(std::string_view text);
    void PutLineEnd();
    void CloseRecord();

    RecordMode Mode() const { return mode_; }
    const std::string& Name() const { return name_; }

private:
    void Open(bool forWriting);
    void Refill();
    void WriteOutBuffer();
    void StatementFlush();
    void ReleaseHandle();

    FileSystem* files_;
    FileHandle handle_ = kNoFile;
    RecordMode mode_ = RecordMode::Unbound;
    std::uint32_t position_ = 0;
    std::uint32_t fill_ = 0;
    bool deviceFlush_ = false;
    std::string name_;
    std::array<std::uint8_t, kBufferSize> buffer_{};
};

// True when an entry of exactly this name exists and is not a directory.
// An empty name gives false. Never raises.
bool SourceExists(std::string_view name, FileSystem& files = SystemFileSystem());

}  // namespace zivore
