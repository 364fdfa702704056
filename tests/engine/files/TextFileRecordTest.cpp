// The record model over an in-memory file layer that counts every system read
// and write: buffer sizes, Ctrl-Z, device flush, failures and the modes.

#include "files/TextFileRecord.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Errors.h"
#include "FakeFileSystem.h"
#include "FileTestSupport.h"

namespace zivore {
namespace {

using Sizes = std::vector<std::size_t>;

// `count` bytes of a pattern with no Ctrl-Z, so that misplaced blocks show.
std::string Pattern(std::size_t count, std::size_t start = 0) {
    // Within this unnamed namespace the function hides the Pattern of FileTestSupport.h, whose
    // arguments run the other way round, offset first. The bytes stay between 'A' and 'u', and as
    // 53 does not divide 128, neighbouring buffers begin with different letters: offset 0 gives
    // 'A', offset 128 gives 128 % 53 = 22, a 'W'.
    std::string text;
    for (std::size_t i = start; i < start + count; ++i) {
        text.push_back(static_cast<char>('A' + i % 53));
    }
    return text;
}

// Every byte value but Ctrl-Z, in order.
std::string EveryByteButCtrlZ() {
    // The result has 255 bytes, one short of two buffers, so reading it takes 128 and 127 bytes.
    std::string text;
    for (int value = 0; value < 256; ++value) {
        // 26 is Ctrl-Z, which ends the text for a reading record; with it in the string,
        // everything behind it would be lost.
        if (value != 26) {
            text.push_back(static_cast<char>(value));
        }
    }
    return text;
}

// Asks AtEnd before every byte, so each refill happens inside AtEnd and a refused read is raised
// from there, not from NextChar.
std::string ReadWithAtEnd(TextFileRecord& record) {
    std::string text;
    while (!record.AtEnd()) {
        text.push_back(static_cast<char>(record.NextChar()));
    }
    return text;
}

class RecordTest : public ::testing::Test {
protected:
    // The record is open on return but nothing has been read yet, so a read refused beforehand
    // with RefuseRead counts from the test's first call.
    void OpenSource(std::string_view content, FileKind kind = FileKind::Disk) {
        files.AddFile("in.obj", content, kind);
        source.BindName("in.obj");
        source.OpenForReading();
    }

    void OpenDest(FileKind kind = FileKind::Disk) {
        // Only a kind other than a disk file has to be set up beforehand; a disk destination comes
        // into being when the record opens it for writing.
        if (kind != FileKind::Disk) {
            files.AddFile("out.obj", "", kind);
        }
        dest.BindName("out.obj");
        dest.OpenForWriting();
    }

    void PutChars(const std::string& text) {
        for (const char c : text) {
            dest.PutChar(static_cast<std::uint8_t>(c));
        }
    }

    // Declared before the records, and so destroyed after them: a record still open at the end of
    // a test writes out and releases its handle through this layer while being destroyed.
    FakeFileSystem files;
    TextFileRecord source{files};
    TextFileRecord dest{files};
};

// --- Reading -----------------------------------------------------------------

struct ReadCase {
    const char* name;
    std::string content;
    // What the reader gets: the content up to, and without, the first Ctrl-Z.
    std::string handedOut;
    // The bytes each system read brought, in order. The closing 0 is the read that finds the end;
    // it is missing where a Ctrl-Z ended the text first.
    Sizes reads;
};

// GoogleTest finds this through the argument's namespace and prints the case's name in a failure
// rather than the bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ReadingTest : public RecordTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadingTest, HandsOutTheTextWithOneReadPerBuffer) {
    const ReadCase& c = GetParam();
    OpenSource(c.content);
    EXPECT_TRUE(files.Reads().empty()) << "opening reads nothing";

    EXPECT_EQ(ReadWithAtEnd(source), c.handedOut);
    EXPECT_EQ(files.Reads(), c.reads);

    // At the end every call answers the same and no further read is made.
    for (int i = 0; i < 3; ++i) {
        // A Ctrl-Z in the buffer has to stay where it is: if NextChar stepped over it, the second
        // round would hand out the text behind it.
        EXPECT_TRUE(source.AtEnd());
        EXPECT_EQ(source.NextChar(), 26);
    }
    EXPECT_EQ(files.Reads(), c.reads);
    EXPECT_EQ(source.Mode(), RecordMode::Reading);
}

// NextChar answers 26 both for a Ctrl-Z in the text and for the end of the file, so a reader can
// do without AtEnd. The reads must be the same as with AtEnd, which shows that asking for the end
// costs no extra system call.
TEST_P(ReadingTest, NextCharAloneStopsAtTheSameByte) {
    const ReadCase& c = GetParam();
    OpenSource(c.content);
    std::string text;
    for (std::uint8_t byte = source.NextChar(); byte != 26; byte = source.NextChar()) {
        text.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(text, c.handedOut);
    EXPECT_EQ(files.Reads(), c.reads);
}

const std::string kLetters128 = Pattern(128);

// The sizes follow from a buffer of 128 bytes: 300 is read as 128, 128 and 44, then 0 at the end.
// In CtrlZEndsTheText the single read brings 5 + 1 + 9 = 15 bytes and the text stops after 5, with
// no read for the end. The literal "\x1A" is kept apart from "abc" because a, b and c would
// otherwise be taken as further hex digits, and the string that starts with a zero byte needs its
// length given.
INSTANTIATE_TEST_SUITE_P(
    Sources,
    ReadingTest,
    ::testing::Values(
        ReadCase{"Empty", "", "", {0}},
        ReadCase{"ShortLine", "v 1 2 3\r\n", "v 1 2 3\r\n", {9, 0}},
        ReadCase{"ExactlyOneBuffer", kLetters128, kLetters128, {128, 0}},
        ReadCase{"OneByteMore", Pattern(129), Pattern(129), {128, 1, 0}},
        ReadCase{"ThreeHundred", Pattern(300), Pattern(300), {128, 128, 44, 0}},
        ReadCase{"CtrlZEndsTheText",
                 std::string("v 1\r\n\x1A"
                             "more text"),
                 "v 1\r\n",
                 {15}},
        ReadCase{"CtrlZFirstByte",
                 std::string("\x1A"
                             "abc"),
                 "",
                 {4}},
        ReadCase{"CtrlZOpensSecondBuffer",
                 kLetters128 + "\x1A"
                               "tail",
                 kLetters128,
                 {128, 5}},
        ReadCase{"ControlBytesPassThrough", std::string("\0\r\n\xFF\n", 5), std::string("\0\r\n\xFF\n", 5), {5, 0}},
        ReadCase{"LineFeedOnly", "a\nb\n", "a\nb\n", {4, 0}},
        ReadCase{"EveryByteButCtrlZ", EveryByteButCtrlZ(), EveryByteButCtrlZ(), {128, 127, 0}}),
    [](const ::testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

// The first AtEnd has to fill the buffer to know the answer, which is the read of 2; the calls up
// to 'y' are served from it, and only the last AtEnd reads again and gets 0.
TEST_F(RecordTest, AtEndConsumesNothing) {
    OpenSource("xy");
    EXPECT_FALSE(source.AtEnd());
    EXPECT_FALSE(source.AtEnd());
    EXPECT_EQ(source.NextChar(), 'x');
    EXPECT_FALSE(source.AtEnd());
    EXPECT_EQ(source.NextChar(), 'y');
    EXPECT_TRUE(source.AtEnd());
    EXPECT_EQ(files.Reads(), (Sizes{2, 0}));
}

// The 128 calls empty the first buffer exactly, so AtEnd has to fetch the remaining 2 bytes
// itself. It must leave the position on the first of them, the byte at offset 128.
TEST_F(RecordTest, AtEndThatRefillsKeepsTheFirstByteOfTheNewBuffer) {
    OpenSource(Pattern(130));
    for (int i = 0; i < 128; ++i) {
        source.NextChar();
    }
    EXPECT_FALSE(source.AtEnd());
    EXPECT_EQ(files.Reads(), (Sizes{128, 2}));
    EXPECT_EQ(source.NextChar(), static_cast<std::uint8_t>(Pattern(1, 128)[0]));
}

TEST_F(RecordTest, RefusedReadRaisesAndTheNextCallReadsAfresh) {
    // The second system read fails with code 23. It is due when byte 129 is asked for, as the
    // first read brought 128 bytes.
    files.RefuseRead(2, 23);
    OpenSource(Pattern(300));
    for (int i = 0; i < 128; ++i) {
        source.NextChar();
    }
    EXPECT_EQ(CodeOf([&] { source.NextChar(); }), 23);
    EXPECT_EQ(source.Mode(), RecordMode::Reading);
    // The refused block was not taken; the next call asks for it again.
    EXPECT_EQ(ReadWithAtEnd(source), Pattern(172, 128));
    // The 0 in second place is the refused read. The 172 bytes left then arrive as 128 and 44, so
    // the failure neither skipped a block nor marked the end.
    EXPECT_EQ(files.Reads(), (Sizes{128, 0, 128, 44, 0}));
}

// Here the refused read is the very first one. AtEnd must raise rather than answer true, or a
// caller would take a file it cannot read for an empty one.
TEST_F(RecordTest, RefusedReadInsideAtEndRaises) {
    files.RefuseRead(1, 30);
    OpenSource("abc");
    EXPECT_EQ(CodeOf([&] { source.AtEnd(); }), 30);
    EXPECT_EQ(ReadWithAtEnd(source), "abc");
}

TEST_F(RecordTest, BrokenPipeCountsAsTheEnd) {
    // On Windows 109 is the code of a read from a pipe whose writing end is closed. Unlike the
    // codes 23 and 30 above it is not raised but ends the text.
    files.RefuseRead(2, 109);
    OpenSource("abc", FileKind::Pipe);
    EXPECT_EQ(ReadWithAtEnd(source), "abc");
    EXPECT_EQ(source.NextChar(), 26);
    // The NextChar after the end made no third read: the end found through the broken pipe is
    // remembered.
    EXPECT_EQ(files.Reads().size(), 2u);
}

// --- Writing -----------------------------------------------------------------

TEST_F(RecordTest, PutCharWritesAFullBufferWhenTheNextByteArrives) {
    OpenDest();
    const std::string text = Pattern(300);
    for (std::size_t i = 0; i < text.size(); ++i) {
        dest.PutChar(static_cast<std::uint8_t>(text[i]));
        const std::size_t put = i + 1;
        // Byte 128 fills the buffer but does not write it; byte 129 finds it full and causes the
        // write, and byte 257 causes the second one in the same way.
        const std::size_t expectedWrites = put >= 257 ? 2 : put >= 129 ? 1 : 0;
        ASSERT_EQ(files.Writes().size(), expectedWrites) << "after byte " << put;
    }
    // After 300 bytes two buffers are out and 300 - 256 = 44 bytes wait, which closing writes.
    dest.CloseRecord();
    EXPECT_EQ(files.Writes(), (Sizes{128, 128, 44}));
    EXPECT_EQ(files.Content("out.obj"), text);
    EXPECT_EQ(dest.Mode(), RecordMode::Closed);
    EXPECT_EQ(files.OpenHandles(), 0u);
}

struct PutTextCase {
    const char* name;
    std::size_t before;   // bytes put first with PutChar
    std::size_t length;   // bytes of the text
    Sizes writesInside;   // writes the PutText makes
    std::size_t atClose;  // the write of CloseRecord, 0 for none
};

void PrintTo(const PutTextCase& c, std::ostream* out) { *out << c.name; }

class PutTextTest : public RecordTest, public ::testing::WithParamInterface<PutTextCase> {};

// Unlike PutChar, PutText writes a buffer as soon as it is full, even when its last byte is the
// last of the text. The cases therefore compare the writes right after the call and once more
// after closing.
TEST_P(PutTextTest, WritesEveryBufferItFills) {
    const PutTextCase& c = GetParam();
    OpenDest();
    const std::string first = Pattern(c.before);
    const std::string text = Pattern(c.length, c.before);
    PutChars(first);
    // Holds only while a case puts at most 128 bytes first, since the 129th PutChar would write. A
    // case with a larger `before` stops here.
    ASSERT_TRUE(files.Writes().empty());

    dest.PutText(text);
    EXPECT_EQ(files.Writes(), c.writesInside);

    dest.CloseRecord();
    Sizes all = c.writesInside;
    // With nothing left waiting, closing must make no write at all, not one of 0 bytes.
    if (c.atClose > 0) {
        all.push_back(c.atClose);
    }
    EXPECT_EQ(files.Writes(), all);
    EXPECT_EQ(files.Content("out.obj"), first + text);
}

// `before` plus `length`, cut into 128s, gives the writes: 50 + 400 = 450 is three buffers and 66
// bytes for the close, and 120 + 9 is one buffer and 1 byte. After 128 single puts the buffer is
// full but unwritten, so even an empty text writes it, while with 5 bytes waiting an empty text
// writes nothing.
INSTANTIATE_TEST_SUITE_P(Texts,
                         PutTextTest,
                         ::testing::Values(PutTextCase{"LeavesRoom", 0, 127, {}, 127},
                                           PutTextCase{"FillsTheBufferExactly", 0, 128, {128}, 0},
                                           PutTextCase{"Position120Plus8", 120, 8, {128}, 0},
                                           PutTextCase{"Position120Plus7", 120, 7, {}, 127},
                                           PutTextCase{"Position120Plus9", 120, 9, {128}, 1},
                                           PutTextCase{"SpansSeveralBuffers", 50, 400, {128, 128, 128}, 66},
                                           PutTextCase{"EmptyIntoAFullBuffer", 128, 0, {128}, 0},
                                           PutTextCase{"EmptyIntoRoom", 5, 0, {}, 5},
                                           PutTextCase{"AfterAFullBuffer", 128, 3, {128}, 3}),
                         [](const ::testing::TestParamInfo<PutTextCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(RecordTest, PutLineEndIsCarriageReturnLineFeed) {
    OpenDest();
    dest.PutText("# header");
    dest.PutLineEnd();
    dest.PutChar('v');
    dest.CloseRecord();
    EXPECT_EQ(files.Content("out.obj"), "# header\r\nv");
    // The text of 8 bytes, the line end of 2 and the 'v' share one buffer and go out as a single
    // write of 11.
    EXPECT_EQ(files.Writes(), (Sizes{11}));
}

TEST_F(RecordTest, CopyPassesEveryByteUnchanged) {
    // Two rounds of 255 bytes make 510, so the byte values fall at different places of the buffer
    // in each round; the writes are three full buffers and 126 bytes.
    const std::string content = EveryByteButCtrlZ() + EveryByteButCtrlZ();
    OpenSource(content);
    OpenDest();
    while (!source.AtEnd()) {
        dest.PutChar(source.NextChar());
    }
    source.CloseRecord();
    dest.CloseRecord();
    EXPECT_EQ(files.Content("out.obj"), content);
    EXPECT_EQ(files.Writes(), (Sizes{128, 128, 128, 126}));
}

// A device must show its output without waiting for a full buffer, so the record writes at the end
// of each put. A put still counts as a whole: the line end is one write of 2, and 300 bytes go as
// 128, 128 and 44. An empty text and the close, with nothing waiting, add no write of 0 bytes.
TEST_F(RecordTest, CharacterDeviceGetsEveryPutAtOnce) {
    OpenDest(FileKind::CharacterDevice);
    dest.PutChar('a');
    EXPECT_EQ(files.Writes(), (Sizes{1}));
    dest.PutText("bcd");
    EXPECT_EQ(files.Writes(), (Sizes{1, 3}));
    dest.PutLineEnd();
    EXPECT_EQ(files.Writes(), (Sizes{1, 3, 2}));
    dest.PutText(Pattern(300));
    EXPECT_EQ(files.Writes(), (Sizes{1, 3, 2, 128, 128, 44}));
    dest.PutText("");
    dest.CloseRecord();
    EXPECT_EQ(files.Writes(), (Sizes{1, 3, 2, 128, 128, 44}));
    EXPECT_EQ(files.Content("out.obj"), "abcd\r\n" + Pattern(300));
}

// Only a character device is written at each put; here the 100 single bytes and the text of 3 wait
// together and leave in one write of 103 at the close.
TEST_F(RecordTest, PipeDestinationIsBufferedLikeADisk) {
    OpenDest(FileKind::Pipe);
    PutChars(Pattern(100));
    dest.PutText("xyz");
    EXPECT_TRUE(files.Writes().empty());
    dest.CloseRecord();
    EXPECT_EQ(files.Writes(), (Sizes{103}));
}

// The kind is known only once the layer has opened the object, so the record must give the handle
// back before it raises; the count of open handles checks that.
TEST_F(RecordTest, ObjectOfUnknownKindIsReleasedAndRefused) {
    files.AddFile("out.obj", "", FileKind::Unknown);
    dest.BindName("out.obj");
    EXPECT_EQ(CodeOf([&] { dest.OpenForWriting(); }), 105);
    EXPECT_EQ(dest.Mode(), RecordMode::Closed);
    EXPECT_EQ(files.OpenHandles(), 0u);
}

// --- Write failures ----------------------------------------------------------

class RefusedWriteTest : public RecordTest, public ::testing::WithParamInterface<int> {};

TEST_P(RefusedWriteTest, DropsTheWaitingBytesAndKeepsEarlierWrites) {
    const int code = GetParam();
    // The second system write fails. The 256 bytes put below cause just one write, at byte 129,
    // and leave the second buffer full, so the '!' is the put that meets the refusal.
    files.RefuseWrite(2, code);
    OpenDest();
    const std::string text = Pattern(256);
    PutChars(text);
    EXPECT_EQ(CodeOf([&] { dest.PutChar('!'); }), code);
    EXPECT_EQ(dest.Mode(), RecordMode::Writing);

    // The refused 128 bytes and the byte whose put failed are gone; the
    // record goes on afresh.
    dest.PutChar('X');
    dest.CloseRecord();
    EXPECT_EQ(files.Content("out.obj"), text.substr(0, 128) + "X");
    // The fake layer lists a refused write with the size asked for, so the second 128 stands here
    // although none of its bytes reached the file.
    EXPECT_EQ(files.Writes(), (Sizes{128, 128, 1}));
}

INSTANTIATE_TEST_SUITE_P(Codes, RefusedWriteTest, ::testing::Values(112, 19, 5));

// The first 128 bytes fit into 200, but the second buffer would reach 256 and is refused whole. As
// a full buffer is written only when the next byte comes, the error shows at byte 257, not at byte
// 201.
TEST_F(RecordTest, FullDiskKeepsTheBuffersWrittenBefore) {
    files.SetCapacity(200);
    OpenDest();
    const std::string text = Pattern(300);
    std::size_t failedAt = 0;
    for (std::size_t i = 0; i < text.size() && failedAt == 0; ++i) {
        if (CodeOf([&] { dest.PutChar(static_cast<std::uint8_t>(text[i])); }) == 112) {
            failedAt = i + 1;
        }
    }
    EXPECT_EQ(failedAt, 257u);
    dest.CloseRecord();  // nothing waits any more
    EXPECT_EQ(files.Content("out.obj"), text.substr(0, 128));
    EXPECT_EQ(dest.Mode(), RecordMode::Closed);
}

TEST_F(RecordTest, RefusedWriteInsidePutTextStopsThatText) {
    files.RefuseWrite(1, 112);
    OpenDest();
    // The first 8 bytes of the text below complete this buffer, and its write is refused. The
    // other 292 bytes must not be put after that, or the file would hold a text with a gap; the
    // close therefore finds nothing to write.
    PutChars(Pattern(120));
    EXPECT_EQ(CodeOf([&] { dest.PutText(Pattern(300)); }), 112);
    EXPECT_EQ(files.Writes(), (Sizes{128}));
    dest.CloseRecord();
    EXPECT_EQ(files.Writes(), (Sizes{128}));
    EXPECT_EQ(files.Content("out.obj"), "");
}

TEST_F(RecordTest, RefusedDeviceWriteRaisesFromThePut) {
    files.RefuseWrite(1, 112);
    OpenDest(FileKind::CharacterDevice);
    EXPECT_EQ(CodeOf([&] { dest.PutChar('a'); }), 112);
    // If the refused 'a' were still waiting, this put would write it along with the 'b'.
    dest.PutChar('b');
    EXPECT_EQ(files.Content("out.obj"), "b");
}

TEST_F(RecordTest, RefusedFinalWriteLeavesTheRecordWritingUntilTheNextBindName) {
    files.RefuseWrite(1, 112);
    OpenDest();
    dest.PutText("abc");
    EXPECT_EQ(CodeOf([&] { dest.CloseRecord(); }), 112);
    // A refused final write leaves the handle open and the record in its mode, but the 3 bytes are
    // dropped. A caller thus has to close once more or bind a name to release the file.
    EXPECT_EQ(dest.Mode(), RecordMode::Writing);
    EXPECT_EQ(files.OpenHandles(), 1u);

    dest.BindName("out.obj");
    EXPECT_EQ(dest.Mode(), RecordMode::Closed);
    EXPECT_EQ(files.OpenHandles(), 0u);
    EXPECT_EQ(files.Writes(), (Sizes{3})) << "the dropped bytes are not written again";
    dest.OpenForWriting();
    EXPECT_EQ(dest.Mode(), RecordMode::Writing);
}

TEST_F(RecordTest, CloseAfterARefusedFinalWriteReleasesTheFile) {
    files.RefuseWrite(1, 112);
    OpenDest();
    dest.PutText("abc");
    EXPECT_EQ(CodeOf([&] { dest.CloseRecord(); }), 112);
    // The first attempt emptied the buffer, so this close has nothing to write and goes straight
    // on to releasing the handle.
    dest.CloseRecord();
    EXPECT_EQ(dest.Mode(), RecordMode::Closed);
    EXPECT_EQ(files.OpenHandles(), 0u);
}

TEST_F(RecordTest, RefusedCloseRaisesButReleasesTheRecord) {
    OpenDest();
    dest.PutText("abc");
    // In contrast to a refused final write, a refused close comes after the bytes are out: the
    // error is raised, yet the record ends closed, its handle is gone and the file is complete.
    files.RefuseNextClose(31);
    EXPECT_EQ(CodeOf([&] { dest.CloseRecord(); }), 31);
    EXPECT_EQ(dest.Mode(), RecordMode::Closed);
    EXPECT_EQ(files.OpenHandles(), 0u);
    EXPECT_EQ(files.Content("out.obj"), "abc");
}

// --- Opening, binding and the life of a record -----------------------------------

class RefusedOpenTest : public RecordTest, public ::testing::WithParamInterface<int> {};

TEST_P(RefusedOpenTest, LeavesTheRecordClosedAndRaisesTheSystemsCode) {
    const int code = GetParam();
    files.AddFile("in.obj", "data");
    // The layer refuses by name, so "out.obj" can be refused without having been added.
    files.RefuseOpen("in.obj", code);
    files.RefuseOpen("out.obj", code);
    source.BindName("in.obj");
    dest.BindName("out.obj");

    EXPECT_EQ(CodeOf([&] { source.OpenForReading(); }), code);
    EXPECT_EQ(CodeOf([&] { dest.OpenForWriting(); }), code);
    EXPECT_EQ(source.Mode(), RecordMode::Closed);
    EXPECT_EQ(dest.Mode(), RecordMode::Closed);
    // After a failed open the record behaves like one never opened: reading gives 104 and writing
    // 105, and neither call reaches the file layer.
    EXPECT_EQ(CodeOf([&] { source.NextChar(); }), 104);
    EXPECT_EQ(CodeOf([&] { dest.PutChar('a'); }), 105);
    EXPECT_TRUE(files.Reads().empty());
    EXPECT_TRUE(files.Writes().empty());
    EXPECT_EQ(files.Content("in.obj"), "data");
}

INSTANTIATE_TEST_SUITE_P(Codes, RefusedOpenTest, ::testing::Values(2, 3, 4, 5, 32, 123, 206));

// A run that ends in an error never gets to its closes, so binding a name has to do them. For the
// destination that includes writing out the 10 bytes still waiting; for the source it drops the
// buffered rest, and the next open begins at the first byte.
TEST_F(RecordTest, BindNameClosesRecordsThatAFailedRunLeftOpen) {
    OpenSource(Pattern(300));
    for (int i = 0; i < 10; ++i) {
        source.NextChar();
    }
    OpenDest();
    dest.PutText("0123456789");

    // The next run binds the same names again and can open both.
    source.BindName("in.obj");
    dest.BindName("out.obj");
    EXPECT_EQ(source.Mode(), RecordMode::Closed);
    EXPECT_EQ(dest.Mode(), RecordMode::Closed);
    EXPECT_EQ(files.OpenHandles(), 0u);
    EXPECT_EQ(files.Content("out.obj"), "0123456789");

    source.OpenForReading();
    dest.OpenForWriting();
    EXPECT_EQ(ReadWithAtEnd(source), Pattern(300)) << "reading starts again at the start";
}

TEST_F(RecordTest, BindNameReportsNothingOfTheCloseItMakes) {
    OpenDest();
    dest.PutText("abc");
    // Both steps of the implied close are made to fail, the write of "abc" and the close itself.
    // BindName must swallow both errors and still release the handle.
    files.RefuseWrite(1, 112);
    files.RefuseNextClose(31);
    EXPECT_NO_THROW(dest.BindName("other.obj"));
    EXPECT_EQ(dest.Mode(), RecordMode::Closed);
    EXPECT_EQ(files.OpenHandles(), 0u);
}

TEST_F(RecordTest, OpeningAnOpenRecordClosesItFirst) {
    OpenDest();
    dest.PutText("abc");
    dest.OpenForWriting();
    // The write of 3 shows that the first opening was closed in order, its waiting bytes written
    // out, before the second one emptied the file.
    EXPECT_EQ(files.Writes(), (Sizes{3}));
    EXPECT_EQ(files.OpenHandles(), 1u);
    EXPECT_EQ(files.Content("out.obj"), "") << "the file is created afresh";
}

TEST_F(RecordTest, DestroyingAnOpenRecordWritesOutAndReleases) {
    {
        // A record of its own in an inner scope, so that its destructor has run before the file is
        // checked.
        TextFileRecord record(files);
        record.BindName("out.obj");
        record.OpenForWriting();
        record.PutText("abc");
    }
    EXPECT_EQ(files.Content("out.obj"), "abc");
    EXPECT_EQ(files.OpenHandles(), 0u);
}

TEST_F(RecordTest, NamesAreHeldWhole) {
    const std::string longName = std::string(1000, 'n') + ".obj";
    dest.BindName(longName);
    EXPECT_EQ(dest.Name(), longName);
    dest.OpenForWriting();
    EXPECT_EQ(files.OpenedNames().back(), longName);

    // The argument here comes from the record itself, so BindName must still have the name intact
    // when it stores it, even if it cleared or closed something first.
    dest.BindName(dest.Name());
    EXPECT_EQ(dest.Name(), longName);
}

TEST_F(RecordTest, NameIsCopiedAtBindName) {
    std::string name = "in.obj";
    files.AddFile("in.obj", "x");
    source.BindName(name);
    // The record must not depend on the caller's string after BindName; the open that follows has
    // to use the name as it was then.
    name = "changed.obj";
    source.OpenForReading();
    EXPECT_EQ(files.OpenedNames().back(), "in.obj");
}

// --- The record model's own codes -----------------------------------------

enum class State { Unbound, Closed, Reading, Writing, ClosedAfterReading, ClosedAfterWriting };
// The empty text is an operation of its own because it has no bytes to put: the mode must be
// checked before the length, or it would pass unnoticed on a record open for reading.
enum class Operation {
    OpenForReading,
    OpenForWriting,
    AtEnd,
    NextChar,
    PutChar,
    PutText,
    PutEmptyText,
    PutLineEnd,
    Close
};

struct MisuseCase {
    const char* name;
    State state;
    Operation operation;
    int code;
};

void PrintTo(const MisuseCase& c, std::ostream* out) { *out << c.name; }

class MisuseTest : public RecordTest, public ::testing::WithParamInterface<MisuseCase> {
protected:
    // Brings the record into the state by ordinary calls. The file is there in every state, so
    // that an error can come only from the state of the record and not from a missing file.
    void Reach(State state) {
        files.AddFile("file.obj", Pattern(200));
        switch (state) {
        case State::Unbound:
            return;
        case State::Closed:
            record.BindName("file.obj");
            return;
        case State::Reading:
        case State::ClosedAfterReading:
            record.BindName("file.obj");
            record.OpenForReading();
            record.NextChar();  // bytes wait in the buffer
            // Closing with 127 bytes still unread checks that they are not handed out afterwards:
            // the reading calls must raise 104 instead.
            if (state == State::ClosedAfterReading) {
                record.CloseRecord();
            }
            return;
        case State::Writing:
        case State::ClosedAfterWriting:
            record.BindName("file.obj");
            record.OpenForWriting();
            if (state == State::ClosedAfterWriting) {
                record.CloseRecord();
            }
            return;
        }
    }

    void Run(Operation operation) {
        switch (operation) {
        case Operation::OpenForReading:
            return record.OpenForReading();
        case Operation::OpenForWriting:
            return record.OpenForWriting();
        case Operation::AtEnd:
            // AtEnd and NextChar return a value, so they cannot stand in a return statement of
            // this void function as the other calls do.
            record.AtEnd();
            return;
        case Operation::NextChar:
            record.NextChar();
            return;
        case Operation::PutChar:
            return record.PutChar('a');
        case Operation::PutText:
            return record.PutText("abc");
        case Operation::PutEmptyText:
            return record.PutText("");
        case Operation::PutLineEnd:
            return record.PutLineEnd();
        case Operation::Close:
            return record.CloseRecord();
        }
    }

    // Separate from `source` and `dest`, which stay unbound. As a member of the derived class it
    // is destroyed before the file layer in the base.
    TextFileRecord record{files};
};

TEST_P(MisuseTest, RaisesTheRecordCodeAndChangesNothing) {
    const MisuseCase& c = GetParam();
    Reach(c.state);
    const RecordMode before = record.Mode();
    // Counted after Reach, whose own NextChar already reads once; only system calls made by the
    // misused operation would change the numbers.
    const std::size_t reads = files.Reads().size();
    const std::size_t writes = files.Writes().size();
    try {
        Run(c.operation);
        // Reached only when the operation raised nothing. The failure does not end the test, so
        // the checks on the mode and the counts below still run.
        ADD_FAILURE() << "no error raised";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.Code(), c.code);
        EXPECT_EQ(error.Message(), "I/O error " + std::to_string(c.code));
    }
    EXPECT_EQ(record.Mode(), before);
    EXPECT_EQ(files.Reads().size(), reads);
    EXPECT_EQ(files.Writes().size(), writes);
}

// The code depends on what was tried: 102 for opening without a name, 103 for closing a record
// that is not open, 104 for reading and 105 for writing in any other mode. For the last two it
// makes no difference whether the record was never bound, is closed or is open the other way
// round.
INSTANTIATE_TEST_SUITE_P(
    Codes,
    MisuseTest,
    ::testing::Values(MisuseCase{"UnboundOpenForReading", State::Unbound, Operation::OpenForReading, 102},
                      MisuseCase{"UnboundOpenForWriting", State::Unbound, Operation::OpenForWriting, 102},
                      MisuseCase{"UnboundClose", State::Unbound, Operation::Close, 103},
                      MisuseCase{"ClosedClose", State::Closed, Operation::Close, 103},
                      MisuseCase{"UnboundAtEnd", State::Unbound, Operation::AtEnd, 104},
                      MisuseCase{"UnboundNextChar", State::Unbound, Operation::NextChar, 104},
                      MisuseCase{"ClosedAtEnd", State::Closed, Operation::AtEnd, 104},
                      MisuseCase{"WritingAtEnd", State::Writing, Operation::AtEnd, 104},
                      MisuseCase{"WritingNextChar", State::Writing, Operation::NextChar, 104},
                      MisuseCase{"ClosedAfterReadingAtEnd", State::ClosedAfterReading, Operation::AtEnd, 104},
                      MisuseCase{"ClosedAfterReadingNextChar", State::ClosedAfterReading, Operation::NextChar, 104},
                      MisuseCase{"UnboundPutChar", State::Unbound, Operation::PutChar, 105},
                      MisuseCase{"ClosedPutText", State::Closed, Operation::PutText, 105},
                      MisuseCase{"ReadingPutChar", State::Reading, Operation::PutChar, 105},
                      MisuseCase{"ReadingPutText", State::Reading, Operation::PutText, 105},
                      MisuseCase{"ReadingPutEmptyText", State::Reading, Operation::PutEmptyText, 105},
                      MisuseCase{"ReadingPutLineEnd", State::Reading, Operation::PutLineEnd, 105},
                      MisuseCase{"ClosedAfterWritingPutChar", State::ClosedAfterWriting, Operation::PutChar, 105},
                      MisuseCase{"ClosedAfterWritingPutText", State::ClosedAfterWriting, Operation::PutText, 105},
                      MisuseCase{"ClosedAfterWritingClose", State::ClosedAfterWriting, Operation::Close, 103}),
    [](const ::testing::TestParamInfo<MisuseCase>& param) { return std::string(param.param.name); });

// There is nothing to close in any of these calls, and the name is not checked when it is bound,
// so even an empty one is accepted.
TEST_F(RecordTest, BindNameNeverRaisesForARecordThatIsNotOpen) {
    TextFileRecord record(files);
    EXPECT_NO_THROW(record.BindName("a.obj"));
    EXPECT_NO_THROW(record.BindName("b.obj"));
    EXPECT_NO_THROW(record.BindName(""));
    EXPECT_EQ(record.Mode(), RecordMode::Closed);
}

// --- Messages and the existence test -----------------------------------------

TEST(IoErrorText, NamesTheCommonCodesAndNumbersTheRest) {
    // Only some codes have a text of their own; any other, 0 and negative ones included, falls
    // back to "I/O error " and the number. The record's own codes belong to that group, as 105
    // shows.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {0, "I/O error 0"},
        {1, "I/O error 1"},
        {6, "I/O error 6"},
        {32, "I/O error 32"},
        {105, "I/O error 105"},
        {112, "I/O error 112"},
        {206, "I/O error 206"},
        {-1, "I/O error -1"},
        {223, "File too large"},
        {1117, "Read or write error on the device"},
        {1921, "Too many symbolic links in the name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IoErrorText(c.code), c.text) << c.code;
    }
    // An error built from the code alone must give the same text through what().
    const EInOutError error(32);
    EXPECT_EQ(error.Code(), 32);
    EXPECT_STREQ(error.what(), "I/O error 32");
}

TEST(SourceExistsTest, AsksTheFileLayerForEveryNameButTheEmptyOne) {
    FakeFileSystem files;
    // The file has no content, so existence does not depend on size; a folder, though present in
    // the layer, does not count as a source.
    files.AddFile("model.obj", "");
    files.AddFolder("folder.obj");
    EXPECT_TRUE(SourceExists("model.obj", files));
    EXPECT_FALSE(SourceExists("folder.obj", files));
    EXPECT_FALSE(SourceExists("missing.obj", files));
    EXPECT_FALSE(SourceExists("", files));
}

}  // namespace
}  // namespace zivore
