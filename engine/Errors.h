#pragma once
// The error kinds of the engine. Failures are raised as these exceptions and
// never returned as status codes; each carries the text the user is shown.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace zivore {

// Where the text that raised an error starts in the source: its byte offset
// from the source's first byte and, when the reader counted them (a source
// that cannot be read again), its line and column, both from 1; 0 when not
// counted. CR, LF and CR LF each end a line; the column counts bytes. Once
// found (run/SourcePlace.h), the place is that of the word the text lies in,
// which `word` then holds as the source does.
struct SourcePlace {
    std::uint64_t offset = 0;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::string word;
};

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    // The place of a number on a vertex line whose reading or scaling raised
    // the error; none for every other error. The message stays as it is: a
    // front end that shows the place adds it.
    const std::optional<SourcePlace>& Place() const noexcept { return place_; }
    void SetPlace(const SourcePlace& place) noexcept { place_ = place; }
    // For a reader of a part of the source that starts `base` bytes into it.
    void ShiftPlace(std::uint64_t base) noexcept {
        if (place_) place_->offset += base;
    }

private:
    std::string message_;
    std::optional<SourcePlace> place_;
};

// The text an error box shows for an error message: a "." is appended when the
// message is not empty and its last character's code lies above 46 (the code
// of "."), so "Floating point overflow" ends in "." and "Done." keeps its one.
inline std::string ErrorBoxText(std::string message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
    return message;
}

// The message of any error that ends an action: an error kind's own message,
// "Out of memory" for an allocation that failed, a library error's text.
// Both front ends show it through ErrorBoxText.
std::string ErrorMessageOf(std::exception_ptr error);

// The message of a failed file operation for its error code.
std::string IoErrorText(int code);

// A failed file operation; the code keeps the Windows numbering
// (2 missing file, 3 missing folder, 5 access refused, 32 sharing, 112 disk full, ...).
class EInOutError : public Exception {
public:
    explicit EInOutError(int code) : Exception(IoErrorText(code)), code_(code) {}
    int Code() const noexcept { return code_; }

private:
    int code_;
};

// A text that is no number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EMathError : public Exception {
public:
    using Exception::Exception;
};

class EOverflow : public EMathError {
public:
    EOverflow() : EMathError("Floating point overflow") {}
};

class EZeroDivide : public EMathError {
public:
    EZeroDivide() : EMathError("Floating point division by zero") {}
};

class EInvalidOp : public EMathError {
public:
    EInvalidOp() : EMathError("Invalid floating point operation") {}
};

// The run's column count passed the largest signed 32-bit value.
class EIntOverflow : public Exception {
public:
    EIntOverflow() : Exception("Integer overflow") {}
};

}  // namespace zivore
