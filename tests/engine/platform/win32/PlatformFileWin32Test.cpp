// The Windows file layer on real files in a fresh temporary folder: the
// system's error codes, share modes and file identity, names in UTF-8 of any
// length, the destination written beside its place, destinations written in
// place (hard links, devices, pipes), replacements the system refuses, the
// source changed during a run, and through zivore-cli.exe names with accents,
// a refused replacement and Ctrl+C.

#include "files/FileSystem.h"

#include <gtest/gtest.h>

#include "platform/win32/WindowsApi.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Errors.h"
#include "FileTestSupport.h"
#include "WindowsCommandLine.h"
#include "files/TextFileRecord.h"
#include "run/ConversionRun.h"

namespace zivore {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path FromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string Content300() {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text.push_back(static_cast<char>(i % 251 == 26 ? 0 : i % 251));
    }
    return text;
}

// The long form of an absolute name, which the system takes at any length;
// the test's own file calls use it wherever a name may pass 260 characters.
fs::path Long(const fs::path& path) { return fs::path(L"\\\\?\\" + path.wstring()); }

// The names in `folder`, sorted.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(Utf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The hidden temporary files a destination is written into, left in `folder`.
std::vector<std::string> TemporaryFiles(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = Utf8(entry.path().filename());
        if (name.find(".zivore-") != std::string::npos) {
            found.push_back(name);
        }
    }
    return found;
}

// Opens a file as another program would, with its own share mode.
HANDLE OpenOther(const fs::path& path, DWORD access, DWORD share) {
    return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Opens a file as a program that only looks at it does (a file manager, a
// virus scanner): with no access that the share modes govern, it may open a
// file another holds and be opened beside, yet the system does not replace a
// file that is open.
HANDLE Watch(const fs::path& path, DWORD share) { return OpenOther(path, FILE_READ_ATTRIBUTES, share); }

// A fresh folder holding file.obj (300 bytes) and folder.obj (a folder).
class Win32Files : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zivore-win32-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = fs::absolute(pattern);
        WriteFile(root_ / "file.obj", Content300());
        fs::create_directory(root_ / "folder.obj");
        cwd_ = fs::current_path();
    }

    void TearDown() override {
        fs::current_path(cwd_);
        // Read-only entries cannot be removed; every call takes the long form.
        std::error_code error;
        for (fs::recursive_directory_iterator entry(Long(root_), error), end; !error && entry != end;
             entry.increment(error)) {
            SetFileAttributesW(entry->path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        fs::remove_all(Long(root_), error);
    }

    // The name of an entry of the folder, its bytes as given (normally UTF-8).
    std::string Path(const std::string& name) const { return Utf8(root_) + "\\" + name; }

    FileSystem& files = SystemFileSystem();
    fs::path root_;
    fs::path cwd_;
};

// --- Refused opens ---------------------------------------------------------------

struct OpenCase {
    const char* name;
    std::string path;  // inside the folder; taken as it is when empty
    bool forWriting;
    std::vector<int> codes;  // what the system may answer
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class RefusedOpen : public Win32Files, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(RefusedOpen, GivesTheSystemsCodeAndChangesNothing) {
    const OpenCase& c = GetParam();
    const std::string name = c.path.empty() ? c.path : Path(c.path);
    FileHandle handle = 12345;
    const int code = c.forWriting ? files.OpenForWriting(name, handle) : files.OpenForReading(name, handle);
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), code), c.codes.end()) << "code " << code;
    EXPECT_EQ(handle, kNoFile);
    EXPECT_EQ(ReadFile(root_ / "file.obj"), Content300());
    // Neither a destination nor a temporary file was left behind.
    EXPECT_EQ(Entries(root_), (std::vector<std::string>{"file.obj", "folder.obj"}));

    // The record raises the same code and stays Closed.
    TextFileRecord record;
    record.BindName(name);
    EXPECT_EQ(CodeOf([&] { c.forWriting ? record.OpenForWriting() : record.OpenForReading(); }), code);
    EXPECT_EQ(record.Mode(), RecordMode::Closed);
}

const std::string kLongPart(300, 'n');

INSTANTIATE_TEST_SUITE_P(Codes,
                         RefusedOpen,
                         ::testing::Values(OpenCase{"MissingFile", "missing.obj", false, {2}},
                                           OpenCase{"MissingFolderReading", "nofolder/x.obj", false, {3}},
                                           OpenCase{"MissingFolderWriting", "nofolder/x.obj", true, {3}},
                                           OpenCase{"MissingFolderDeeper", "no/deeper/x.obj", true, {3}},
                                           OpenCase{"FolderAsDestination", "folder.obj", true, {5}},
                                           OpenCase{"FolderAsSource", "folder.obj", false, {5}},
                                           OpenCase{"LessThanReading", "a<b.obj", false, {123}},
                                           OpenCase{"LessThanWriting", "a<b.obj", true, {123}},
                                           OpenCase{"BarWriting", "a|b.obj", true, {123}},
                                           OpenCase{"QuoteWriting", "a\"b.obj", true, {123}},
                                           OpenCase{"EmbeddedNul", std::string("file.obj\0x", 10), false, {123}},
                                           OpenCase{"NotUtf8", "caf\xE9.obj", true, {123}},
                                           OpenCase{"EmptyNameReading", "", false, {3}},
                                           OpenCase{"EmptyNameWriting", "", true, {3}},
                                           // Longer than a folder entry may be.
                                           OpenCase{"LongNameReading", kLongPart + ".obj", false, {206}},
                                           OpenCase{"LongNameWriting", kLongPart + ".obj", true, {206}},
                                           OpenCase{"LongFolderWriting", kLongPart + "/x.obj", true, {206}}),
                         [](const ::testing::TestParamInfo<OpenCase>& param) { return std::string(param.param.name); });

TEST_F(Win32Files, ReadOnlyDestinationIsRefusedWith5) {
    ASSERT_NE(SetFileAttributesW((root_ / "file.obj").c_str(), FILE_ATTRIBUTE_READONLY), 0);
    const HANDLE probe = OpenOther(root_ / "file.obj", GENERIC_WRITE, FILE_SHARE_READ);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        GTEST_SKIP() << "this system lets a read-only file be written (Wine run by root)";
    }
    TextFileRecord dest;
    dest.BindName(Path("file.obj"));
    EXPECT_EQ(CodeOf([&] { dest.OpenForWriting(); }), 5);
    EXPECT_EQ(ReadFile(root_ / "file.obj"), Content300());
    EXPECT_TRUE(TemporaryFiles(root_).empty());
}

TEST_F(Win32Files, HandlesItDidNotOpenAreLeftAlone) {
    std::uint8_t byte = 0;
    std::size_t done = 1;
    EXPECT_EQ(files.Read(777, &byte, 1, done), 6);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(files.Write(777, &byte, 1), 6);
    EXPECT_EQ(files.Close(777), 6);
    EXPECT_EQ(files.KindOf(777), FileKind::Unknown);
}

// --- Names -----------------------------------------------------------------------

// Copies file.obj to `name` through two records and reads it back.
void CopyThroughRecords(const std::string& from, const std::string& name) {
    TextFileRecord source;
    TextFileRecord dest;
    source.BindName(from);
    source.OpenForReading();
    dest.BindName(name);
    dest.OpenForWriting();
    while (!source.AtEnd()) {
        dest.PutChar(source.NextChar());
    }
    source.CloseRecord();
    dest.CloseRecord();
}

// Wine takes names of any length in every form, so there this shows the
// conversion of the names; Windows also needs their long form.
TEST_F(Win32Files, PathsLongerThan260CharactersAreHeldWhole) {
    fs::path deep = root_;
    for (int i = 0; i < 8; ++i) {
        deep /= std::string(40, static_cast<char>('a' + i));
        ASSERT_NE(CreateDirectoryW(Long(deep).c_str(), nullptr), 0) << GetLastError();
    }
    const std::string name = Utf8(deep / "model.obj");
    ASSERT_GT(name.size(), 360u);
    CopyThroughRecords(Path("file.obj"), name);
    EXPECT_TRUE(SourceExists(name));
    EXPECT_EQ(ReadFile(Long(deep / "model.obj")), Content300());
    EXPECT_TRUE(TemporaryFiles(Long(deep)).empty());

    // A whole conversion between two such names.
    ConversionState state;
    WriteFile(Long(deep / "in.obj"), "v 1 2 3\n");
    EXPECT_EQ(
        RunConversion(state, RunInputs{Utf8(deep / "in.obj"), Utf8(deep / "out"), "100", true, false}, RunCallbacks{}),
        RunOutcome::Completed);
    EXPECT_NE(ReadFile(Long(deep / "out.obj")).find("\r\nv 100 200 300\n"), std::string::npos);

    // The same file by a relative name from a folder halfway down, and with
    // forward slashes: the system makes both the same full name.
    fs::current_path(root_ / std::string(40, 'a'));
    std::string relative;
    for (int i = 1; i < 8; ++i) {
        relative += std::string(40, static_cast<char>('a' + i)) + "/";
    }
    relative += "model.obj";
    EXPECT_TRUE(SourceExists(relative));
    TextFileRecord source;
    source.BindName(relative);
    source.OpenForReading();
    EXPECT_EQ(source.NextChar(), static_cast<std::uint8_t>(Content300()[0]));
    TextFileRecord other;
    other.BindName(name);
    EXPECT_EQ(CodeOf([&] { other.OpenForWriting(); }), 32) << "the same file, held as the source";
    source.CloseRecord();
}

TEST_F(Win32Files, NamesWithAccentsAreUtf8) {
    const std::string name = "mod\xC3\xA8le-\xC3\xBC\xE2\x82\xAC.obj";  // modèle-ü€.obj
    CopyThroughRecords(Path("file.obj"), Path(name));
    EXPECT_TRUE(fs::exists(root_ / L"mod\u00e8le-\u00fc\u20ac.obj"));
    EXPECT_EQ(ReadFile(root_ / L"mod\u00e8le-\u00fc\u20ac.obj"), Content300());
    EXPECT_TRUE(SourceExists(Path(name)));
}

TEST_F(Win32Files, ExistenceTakesTheNameLiterally) {
    const struct {
        std::string path;  // inside the folder; as it is when empty
        bool exists;
    } cases[] = {
        {"file.obj", true},
        {"FILE.OBJ", true},
        {"folder.obj", false},
        {"missing.obj", false},
        {"fil*.obj", false},
        {"f?le.obj", false},
        {"", false},
        {std::string("file.obj\0x", 10), false},
        {"nofolder/file.obj", false},
    };
    for (const auto& c : cases) {
        const std::string name = c.path.empty() ? c.path : Path(c.path);
        EXPECT_EQ(SourceExists(name), c.exists) << c.path;
    }
}

// --- Share modes and identity ------------------------------------------------------

TEST_F(Win32Files, SourceHeldByAnotherWithoutWriteSharingRefusesTheDestination) {
    // Another program reads the file and lets others only read it.
    const HANDLE other = OpenOther(root_ / "file.obj", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    FileHandle handle = kNoFile;
    EXPECT_EQ(files.OpenForWriting(Path("file.obj"), handle), 32);
    EXPECT_EQ(handle, kNoFile);
    ASSERT_EQ(files.OpenForReading(Path("file.obj"), handle), 0) << "reading is shared";
    EXPECT_EQ(files.Close(handle), 0);
    CloseHandle(other);
    EXPECT_EQ(ReadFile(root_ / "file.obj"), Content300());
    EXPECT_TRUE(TemporaryFiles(root_).empty());

    // One that shares nothing keeps it from being read too.
    const HANDLE exclusive = OpenOther(root_ / "file.obj", GENERIC_READ, 0);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_EQ(files.OpenForReading(Path("file.obj"), handle), 32);
    CloseHandle(exclusive);
}

TEST_F(Win32Files, DestinationThatIsTheSourceUnderAnyNameIsRefused) {
    fs::create_directory(root_ / "dir");
    WriteFile(root_ / "dir" / "src.obj", Content300());
    ASSERT_NE(CreateHardLinkW((root_ / "dir" / "hard.obj").c_str(), (root_ / "dir" / "src.obj").c_str(), nullptr), 0);
    fs::current_path(root_ / "dir");
    TextFileRecord source;
    source.BindName("src.obj");
    source.OpenForReading();
    for (const std::string& name : {std::string("src.obj"), std::string(".\\src.obj"), std::string("../dir/src.obj"),
                                    std::string("SRC.OBJ"), Path("dir/src.obj"), std::string("hard.obj")}) {
        TextFileRecord dest;
        dest.BindName(name);
        EXPECT_EQ(CodeOf([&] { dest.OpenForWriting(); }), 32) << name;
        EXPECT_EQ(dest.Mode(), RecordMode::Closed);
        EXPECT_EQ(ReadFile(root_ / "dir" / "src.obj"), Content300()) << name;
    }
    EXPECT_TRUE(TemporaryFiles(root_ / "dir").empty());
    source.CloseRecord();
}

TEST_F(Win32Files, FileHeldForWritingCanBeNeitherReadNorWrittenAgain) {
    for (const char* name : {"file.obj", "new.obj"}) {
        TextFileRecord writer;
        writer.BindName(Path(name));
        writer.OpenForWriting();
        writer.PutText("kept");
        TextFileRecord other;
        other.BindName(Path(name));
        EXPECT_EQ(CodeOf([&] { other.OpenForReading(); }), 32) << name;
        EXPECT_EQ(CodeOf([&] { other.OpenForWriting(); }), 32) << name;
        writer.CloseRecord();
        EXPECT_EQ(ReadFile(root_ / name), "kept");
    }
}

// --- The destination written beside its place ----------------------------------------

TEST_F(Win32Files, DestinationChangesOnlyAtItsClose) {
    WriteFile(root_ / "out.obj", "old content");
    FileHandle handle = kNoFile;
    ASSERT_EQ(files.OpenForWriting(Path("out.obj"), handle), 0);
    EXPECT_EQ(files.KindOf(handle), FileKind::Disk);
    EXPECT_EQ(files.SizeOf(handle), 0u);
    const std::vector<std::string> temporary = TemporaryFiles(root_);
    ASSERT_EQ(temporary.size(), 1u);
    EXPECT_EQ(temporary[0].rfind(".out.obj.zivore-", 0), 0u) << temporary[0];
    EXPECT_EQ(temporary[0].substr(temporary[0].size() - 4), ".tmp");
    EXPECT_EQ(temporary[0].size(), std::string(".out.obj.zivore-XXXXXX.tmp").size());
    const DWORD attributes = GetFileAttributesW((root_ / temporary[0]).c_str());
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(fs::file_size(root_ / "out.obj"), 11u) << "not truncated";

    const std::string body(3 * 1024 * 1024 + 77, 'x');
    for (std::size_t at = 0; at < body.size(); at += 128) {
        const std::size_t n = std::min<std::size_t>(128, body.size() - at);
        ASSERT_EQ(files.Write(handle, reinterpret_cast<const std::uint8_t*>(body.data() + at), n), 0);
    }
    EXPECT_EQ(fs::file_size(root_ / "out.obj"), 11u);
    EXPECT_EQ(files.Close(handle), 0);
    EXPECT_EQ(ReadFile(root_ / "out.obj"), body);
    EXPECT_TRUE(TemporaryFiles(root_).empty());
    EXPECT_EQ(GetFileAttributesW((root_ / "out.obj").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(Win32Files, DestinationNameAsLongAsAnEntryMayBeGetsACutTemporaryName) {
    // 255 UTF-16 units: the temporary file's name keeps the start of it.
    const std::string name = std::string(251, 'L') + ".obj";
    WriteFile(root_ / name, "old");
    FileHandle handle = kNoFile;
    ASSERT_EQ(files.OpenForWriting(Path(name), handle), 0);
    const std::vector<std::string> temporary = TemporaryFiles(root_);
    ASSERT_EQ(temporary.size(), 1u);
    EXPECT_LE(temporary[0].size(), 255u);
    EXPECT_EQ(temporary[0].rfind("." + std::string(200, 'L'), 0), 0u) << temporary[0];
    const std::uint8_t data[3] = {'n', 'e', 'w'};
    ASSERT_EQ(files.Write(handle, data, sizeof data), 0);
    EXPECT_EQ(files.Close(handle), 0);
    EXPECT_EQ(ReadFile(root_ / name), "new");
    EXPECT_TRUE(TemporaryFiles(root_).empty());
}

TEST_F(Win32Files, FailedConversionLeavesTheDestinationByteForByte) {
    std::string old;
    for (int i = 0; i < 5000; ++i) {
        old += "v " + std::to_string(i) + " 0 0\r\n";
    }
    WriteFile(root_ / "out.obj", old);
    std::string bad(200000, ' ');
    bad += "\nv 1 2 e\n";
    WriteFile(root_ / "in.obj", bad);
    {
        ConversionState state;
        RunCallbacks callbacks;
        EXPECT_THROW(RunConversion(state, RunInputs{Path("in.obj"), Path("out.obj"), "100", true, false}, callbacks),
                     EConvertError);
        // The next run binds the records again, which lets the failed one go.
        state.DestFile.BindName("");
        state.SourceFile.BindName("");
    }
    EXPECT_EQ(ReadFile(root_ / "out.obj"), old);
    EXPECT_TRUE(TemporaryFiles(root_).empty());
}

TEST_F(Win32Files, DiscardLeavesNoTemporaryFileAndNoNewDestination) {
    WriteFile(root_ / "old.obj", "old");
    for (const char* name : {"old.obj", "new.obj"}) {
        FileHandle handle = kNoFile;
        ASSERT_EQ(files.OpenForWriting(Path(name), handle), 0);
        const std::string data(5000, 'd');
        ASSERT_EQ(files.Write(handle, reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), 0);
        files.Discard(handle);
        EXPECT_EQ(files.Close(handle), 6) << "released";
    }
    EXPECT_EQ(ReadFile(root_ / "old.obj"), "old");
    EXPECT_FALSE(fs::exists(root_ / "new.obj"));
    EXPECT_TRUE(TemporaryFiles(root_).empty());
}

TEST_F(Win32Files, DestinationKeepsItsAttributes) {
    WriteFile(root_ / "out.obj", "old");
    ASSERT_NE(SetFileAttributesW((root_ / "out.obj").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), 0);
    TextFileRecord dest;
    dest.BindName(Path("out.obj"));
    dest.OpenForWriting();
    dest.PutText("new");
    dest.CloseRecord();
    EXPECT_EQ(ReadFile(root_ / "out.obj"), "new");
    EXPECT_NE(GetFileAttributesW((root_ / "out.obj").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(Win32Files, ReplacedDestinationHasOnlyTheNewBytesAndKeepsItsAttributes) {
    const fs::path out = root_ / "out.obj";
    for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_NORMAL}, DWORD{FILE_ATTRIBUTE_HIDDEN},
                                   DWORD{FILE_ATTRIBUTE_SYSTEM}, DWORD{FILE_ATTRIBUTE_NOT_CONTENT_INDEXED},
                                   DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE}}) {
        SCOPED_TRACE(attributes);
        SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);
        WriteFile(out, "old content, longer than the new");
        ASSERT_NE(SetFileAttributesW(out.c_str(), attributes), 0);
        // What the system keeps of them (Wine: hidden, system and archive).
        const DWORD before = GetFileAttributesW(out.c_str());
        TextFileRecord dest;
        dest.BindName(Path("out.obj"));
        dest.OpenForWriting();
        dest.PutText("new");
        dest.CloseRecord();
        EXPECT_EQ(ReadFile(out), "new");
        EXPECT_EQ(GetFileAttributesW(out.c_str()), before);
        EXPECT_TRUE(TemporaryFiles(root_).empty());
    }
}

// --- Replacements the system refuses ---------------------------------------------------

struct PublishCase {
    const char* name;
    const char* destination;  // out.obj exists, new.obj does not
    bool watchedBeforeTheOpen;
    DWORD share;             // of the handle that looks at the destination
    std::vector<int> codes;  // what the system may answer
};

void PrintTo(const PublishCase& c, std::ostream* out) { *out << c.name; }

class RefusedPublish : public Win32Files, public ::testing::WithParamInterface<PublishCase> {};

TEST_P(RefusedPublish, GivesTheSystemsCodeAndLeavesTheDestinationAsItWas) {
    const PublishCase& c = GetParam();
    WriteFile(root_ / "out.obj", Content300());
    const fs::path dest = root_ / c.destination;
    const bool existing = fs::exists(dest);
    HANDLE watcher = INVALID_HANDLE_VALUE;
    if (c.watchedBeforeTheOpen) {
        watcher = Watch(dest, c.share);
        ASSERT_NE(watcher, INVALID_HANDLE_VALUE) << GetLastError();
    }
    FileHandle handle = kNoFile;
    ASSERT_EQ(files.OpenForWriting(Path(c.destination), handle), 0);
    if (!c.watchedBeforeTheOpen) {
        watcher = Watch(dest, c.share);
        ASSERT_NE(watcher, INVALID_HANDLE_VALUE) << GetLastError();
    }
    const std::string body(5000, 'n');
    ASSERT_EQ(files.Write(handle, reinterpret_cast<const std::uint8_t*>(body.data()), body.size()), 0);
    const int code = files.Close(handle);
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), code), c.codes.end()) << "code " << code;
    EXPECT_TRUE(TemporaryFiles(root_).empty());
    if (existing) {
        EXPECT_EQ(ReadFile(dest), Content300());
    }
    CloseHandle(watcher);
    if (existing) {
        EXPECT_EQ(ReadFile(dest), Content300());
    } else {
        EXPECT_FALSE(fs::exists(dest)) << "a destination the failed close created is gone with the last handle";
    }
    EXPECT_TRUE(TemporaryFiles(root_).empty());

    // The failed close holds nothing: once the destination is let go, the
    // next one replaces it.
    TextFileRecord again;
    again.BindName(Path(c.destination));
    again.OpenForWriting();
    again.PutText("again");
    again.CloseRecord();
    EXPECT_EQ(ReadFile(dest), "again");
    EXPECT_TRUE(TemporaryFiles(root_).empty());
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

INSTANTIATE_TEST_SUITE_P(
    OpenDestination,
    RefusedPublish,
    ::testing::Values(
        // One that shares nothing: its share mode does not count, as it has no access that would.
        PublishCase{"WatchedBeforeTheOpen", "out.obj", true, 0, {5}},
        // Opened while the destination is held, so it must let writers in.
        PublishCase{"WatchedWithoutDeleteSharing", "out.obj", false, FILE_SHARE_READ | FILE_SHARE_WRITE, {5}},
        PublishCase{"WatchedWithDeleteSharing", "out.obj", false, kShareAll, {5}},
        // The new destination is deleted at its release, but stays while
        // the other handle is open; the move takes free names only.
        PublishCase{"NewDestinationWatched", "new.obj", false, kShareAll, {183, 5}}),
    [](const ::testing::TestParamInfo<PublishCase>& param) { return std::string(param.param.name); });

#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif

TEST_F(Win32Files, DestinationThroughASymbolicLinkIsReplacedWhereTheLinkLeads) {
    fs::create_directory(root_ / "real");
    WriteFile(root_ / "real" / "target.obj", "old");
    // Creating links takes a privilege or the developer mode; Wine reports
    // success and makes none.
    if (CreateSymbolicLinkW((root_ / "link.obj").c_str(), L"real\\target.obj",
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) == 0 ||
        GetFileAttributesW((root_ / "link.obj").c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "no symbolic links here";
    }
    TextFileRecord dest;
    dest.BindName(Path("link.obj"));
    dest.OpenForWriting();
    EXPECT_TRUE(TemporaryFiles(root_).empty()) << "the temporary file lies beside the target";
    EXPECT_EQ(TemporaryFiles(root_ / "real").size(), 1u);
    dest.PutText("new");
    dest.CloseRecord();
    EXPECT_EQ(ReadFile(root_ / "real" / "target.obj"), "new");
    EXPECT_NE(GetFileAttributesW((root_ / "link.obj").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u)
        << "the link is still a link";
    EXPECT_EQ(ReadFile(root_ / "link.obj"), "new");

    // A failed run leaves the target as it was.
    dest.OpenForWriting();
    dest.PutText("partial");
    dest.BindName("");
    EXPECT_EQ(ReadFile(root_ / "real" / "target.obj"), "new");
    EXPECT_TRUE(TemporaryFiles(root_ / "real").empty());
}

// --- Destinations written in place ---------------------------------------------------

TEST_F(Win32Files, HardLinkedDestinationIsWrittenInPlace) {
    WriteFile(root_ / "d.obj", "old content");
    ASSERT_NE(CreateHardLinkW((root_ / "link.obj").c_str(), (root_ / "d.obj").c_str(), nullptr), 0);
    TextFileRecord dest;
    dest.BindName(Path("d.obj"));
    dest.OpenForWriting();
    EXPECT_TRUE(TemporaryFiles(root_).empty());
    dest.PutText("new");
    dest.CloseRecord();
    // Both names still lead to the one file.
    EXPECT_EQ(ReadFile(root_ / "d.obj"), "new");
    EXPECT_EQ(ReadFile(root_ / "link.obj"), "new");

    // A failed run keeps what was written before the failure.
    dest.OpenForWriting();
    dest.PutText("partial");
    dest.BindName("");
    EXPECT_EQ(ReadFile(root_ / "link.obj"), "partial");
}

TEST_F(Win32Files, NullDeviceIsACharacterDeviceWrittenAtOnce) {
    FileHandle handle = kNoFile;
    ASSERT_EQ(files.OpenForWriting("NUL", handle), 0);
    EXPECT_EQ(files.KindOf(handle), FileKind::CharacterDevice);
    const std::uint8_t data[3] = {'a', 'b', 'c'};
    EXPECT_EQ(files.Write(handle, data, sizeof data), 0);
    EXPECT_EQ(files.Close(handle), 0);
    EXPECT_TRUE(TemporaryFiles(fs::current_path()).empty());

    ASSERT_EQ(files.OpenForReading("NUL", handle), 0);
    EXPECT_EQ(files.SizeOf(handle), 0u);
    std::uint8_t byte = 0;
    std::size_t done = 9;
    EXPECT_EQ(files.Read(handle, &byte, 1, done), 0);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(files.Close(handle), 0);
}

TEST_F(Win32Files, PipeGetsEveryWriteAtOnce) {
    const std::wstring pipeName = L"\\\\.\\pipe\\zivore-test-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE server =
        CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    FileHandle handle = kNoFile;
    ASSERT_EQ(files.OpenForWriting(Utf8(fs::path(pipeName)), handle), 0);
    EXPECT_EQ(files.KindOf(handle), FileKind::Pipe);
    const std::uint8_t data[5] = {'v', ' ', '1', '\r', '\n'};
    ASSERT_EQ(files.Write(handle, data, sizeof data), 0);
    // The bytes are in the pipe before the close.
    char got[8] = {};
    DWORD count = 0;
    ASSERT_NE(::ReadFile(server, got, sizeof got, &count, nullptr), 0);
    EXPECT_EQ(std::string(got, count), "v 1\r\n");
    EXPECT_EQ(files.Close(handle), 0);
    CloseHandle(server);
}

// --- The source --------------------------------------------------------------------

TEST_F(Win32Files, SourceIsReadInBlocksAndKnowsItsSize) {
    std::string big;
    for (int i = 0; big.size() < 3 * 1024 * 1024 + 5; ++i) {
        big += std::to_string(i) + ' ';
    }
    WriteFile(root_ / "big.obj", big);
    FileHandle handle = kNoFile;
    ASSERT_EQ(files.OpenForReading(Path("big.obj"), handle), 0);
    EXPECT_EQ(files.KindOf(handle), FileKind::Disk);
    EXPECT_EQ(files.SizeOf(handle), big.size());
    std::string read;
    std::vector<std::uint8_t> chunk(128);
    std::size_t done = 0;
    do {
        ASSERT_EQ(files.Read(handle, chunk.data(), chunk.size(), done), 0);
        read.append(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(done));
    } while (done != 0);
    EXPECT_EQ(read, big);
    EXPECT_EQ(files.Close(handle), 0);
}

TEST_F(Win32Files, SourceChangedDuringTheRunFailsItsCloseWith32) {
    FileHandle handle = kNoFile;
    ASSERT_EQ(files.OpenForReading(Path("file.obj"), handle), 0);
    // Changing the time stamps needs no access that the share modes govern.
    const HANDLE other =
        OpenOther(root_ / "file.obj", FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    FILETIME written{};
    written.dwHighDateTime = 0x01B00000;  // in 1985
    ASSERT_NE(SetFileTime(other, nullptr, nullptr, &written), 0);
    CloseHandle(other);
    EXPECT_EQ(files.Close(handle), 32);

    // Untouched, the close is clean.
    ASSERT_EQ(files.OpenForReading(Path("file.obj"), handle), 0);
    EXPECT_EQ(files.Close(handle), 0);
    EXPECT_EQ(ReadFile(root_ / "file.obj"), Content300());
}

TEST_F(Win32Files, HeldSourceRefusesEveryWriterButOneOfItsAttributes) {
    FileHandle handle = kNoFile;
    ASSERT_EQ(files.OpenForReading(Path("file.obj"), handle), 0);
    for (const DWORD access : {DWORD{GENERIC_WRITE}, DWORD{FILE_WRITE_DATA}, DWORD{FILE_APPEND_DATA}, DWORD{DELETE}}) {
        const HANDLE other = OpenOther(root_ / "file.obj", access, kShareAll);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE) << "access " << access;
        EXPECT_EQ(GetLastError(), 32u) << "access " << access;
        if (other != INVALID_HANDLE_VALUE) {
            CloseHandle(other);
        }
    }
    EXPECT_EQ(MoveFileExW((root_ / "file.obj").c_str(), (root_ / "moved.obj").c_str(), 0), 0);
    EXPECT_EQ(GetLastError(), 32u);
    EXPECT_EQ(DeleteFileW((root_ / "file.obj").c_str()), 0);
    EXPECT_EQ(GetLastError(), 32u);
    // Its times and attributes are not the share modes' to guard.
    const HANDLE other = OpenOther(root_ / "file.obj", FILE_WRITE_ATTRIBUTES, kShareAll);
    EXPECT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(other);
    EXPECT_EQ(files.Close(handle), 0);
    EXPECT_EQ(ReadFile(root_ / "file.obj"), Content300());
}

// Sets the size of the file open as `other`, its last write time put back.
bool Resize(HANDLE other, std::int64_t size) {
    FILETIME written{};
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return GetFileTime(other, nullptr, nullptr, &written) != 0 &&
           SetFileInformationByHandle(other, FileEndOfFileInfo, &end, sizeof end) != 0 &&
           SetFileTime(other, nullptr, nullptr, &written) != 0;
}

// Moves the last write time of the file open as `other` by `ticks` of 100 ns.
bool MoveLastWrite(HANDLE other, std::int64_t ticks) {
    FILETIME written{};
    if (GetFileTime(other, nullptr, nullptr, &written) == 0) {
        return false;
    }
    ULARGE_INTEGER time{};
    time.LowPart = written.dwLowDateTime;
    time.HighPart = written.dwHighDateTime;
    time.QuadPart += static_cast<std::uint64_t>(ticks);
    written.dwLowDateTime = time.LowPart;
    written.dwHighDateTime = time.HighPart;
    return SetFileTime(other, nullptr, nullptr, &written) != 0;
}

constexpr std::uint64_t kSourceSize = 800;

// in.obj: 100 lines "v 1 2 3", kSourceSize bytes.
std::string SourceLines() {
    std::string lines;
    for (int i = 0; i < 100; ++i) {
        lines += "v 1 2 3\n";
    }
    return lines;
}

struct SourceChange {
    const char* name;
    // Changes the source through a handle with the only access its share
    // mode lets in; false when the system refuses the change.
    bool (*change)(HANDLE other);
    std::uint64_t size;  // the source's size after the change
    bool sameLastWrite;  // whether its last write time is still the one opened
    int closeCode;       // of the source's Close
};

void PrintTo(const SourceChange& c, std::ostream* out) { *out << c.name; }

class ChangedSource : public Win32Files, public ::testing::WithParamInterface<SourceChange> {
protected:
    void SetUp() override {
        Win32Files::SetUp();
        WriteFile(root_ / "in.obj", SourceLines());
    }

    // Changes in.obj as the case says and checks that it did just that.
    void Change() {
        const SourceChange& c = GetParam();
        const HANDLE other = OpenOther(root_ / "in.obj", FILE_WRITE_ATTRIBUTES, kShareAll);
        ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
        BY_HANDLE_FILE_INFORMATION before{};
        BY_HANDLE_FILE_INFORMATION after{};
        ASSERT_NE(GetFileInformationByHandle(other, &before), 0);
        const bool changed = c.change(other);
        ASSERT_NE(GetFileInformationByHandle(other, &after), 0);
        CloseHandle(other);
        if (!changed) {
            refused_ = true;
            return;
        }
        EXPECT_EQ((std::uint64_t{after.nFileSizeHigh} << 32) | after.nFileSizeLow, c.size);
        EXPECT_EQ(CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime) == 0, c.sameLastWrite);
    }

    bool refused_ = false;
};

TEST_P(ChangedSource, FailsTheCloseAndTheRunPublishesNothing) {
    const SourceChange& c = GetParam();
    FileHandle handle = kNoFile;
    ASSERT_EQ(files.OpenForReading(Path("in.obj"), handle), 0);
    Change();
    if (refused_) {
        files.Close(handle);
        // Windows wants write access for a new size; Wine does not.
        GTEST_SKIP() << "this system lets no such change past the share mode";
    }
    EXPECT_EQ(files.Close(handle), c.closeCode);

    // The same change in a conversion, once the source is open and before
    // the destination is: the destination beside it stays as it was.
    WriteFile(root_ / "in.obj", SourceLines());
    WriteFile(root_ / "out.obj", Content300());
    ConversionState state;
    RunCallbacks callbacks;
    callbacks.setDestinationName = [&](const std::string&) { Change(); };
    EXPECT_EQ(CodeOf([&] {
                  EXPECT_EQ(RunConversion(state, RunInputs{Path("in.obj"), Path("out"), "100", true, false}, callbacks),
                            RunOutcome::Completed);
              }),
              c.closeCode);
    if (c.closeCode != 0) {
        // The destination is still held; letting it go publishes nothing.
        state.DestFile.BindName("");
        state.SourceFile.BindName("");
        EXPECT_EQ(ReadFile(root_ / "out.obj"), Content300());
    } else {
        EXPECT_NE(ReadFile(root_ / "out.obj").find("\r\nv 100 200 300\n"), std::string::npos);
    }
    EXPECT_TRUE(TemporaryFiles(root_).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Changes,
    ChangedSource,
    ::testing::Values(SourceChange{"ShrunkWrittenAtTheSameTime",
                                   [](HANDLE other) { return Resize(other, kSourceSize / 2); }, kSourceSize / 2, true,
                                   32},
                      SourceChange{"GrownWrittenAtTheSameTime",
                                   [](HANDLE other) { return Resize(other, kSourceSize * 2); }, kSourceSize * 2, true,
                                   32},
                      SourceChange{"WrittenOneTickLater", [](HANDLE other) { return MoveLastWrite(other, 1); },
                                   kSourceSize, false, 32},
                      // Reading a file changes its access time: only the size and the
                      // last write time count.
                      SourceChange{"CreatedAndAccessedAtOtherTimes",
                                   [](HANDLE other) {
                                       FILETIME past{};
                                       past.dwHighDateTime = 0x01B00000;
                                       return SetFileTime(other, &past, &past, nullptr) != 0;
                                   },
                                   kSourceSize, true, 0}),
    [](const ::testing::TestParamInfo<SourceChange>& param) { return std::string(param.param.name); });

// --- zivore-cli.exe -------------------------------------------------------------------

// The program's full name, fixed before any test changes the working folder.
const std::wstring kCli = fs::absolute(ZIVORE_CLI).wstring();

// Runs zivore-cli.exe with UTF-16 arguments; its standard output goes to `out`.
int RunCli(const std::vector<std::wstring>& args, const fs::path& out) {
    std::wstring line = Quoted(kCli);
    for (const std::wstring& arg : args) {
        line += L" " + Quoted(arg);
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
    startup.hStdOutput = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    startup.hStdError = startup.hStdOutput;
    PROCESS_INFORMATION process{};
    DWORD code = 999;
    if (CreateProcessW(kCli.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    return static_cast<int>(code);
}

TEST_F(Win32Files, CliTakesAndPrintsNamesWithAccents) {
    const fs::path source = root_ / L"Gr\u00fc\u00dfe \u00e0 Z\u00fcrich.obj";
    WriteFile(source, "v 1 2 3\n");
    const fs::path destination = root_ / L"mod\u00e8le \u20ac";
    const fs::path out = root_ / "out.txt";
    EXPECT_EQ(RunCli({source.wstring(), destination.wstring()}, out), 0);
    const std::string renamed = Utf8(destination) + ".obj";
    EXPECT_EQ(ReadFile(out), "Destination renamed to " + renamed + "\nConversion Complete\n");
    const std::string written = ReadFile(FromUtf8(renamed));
    EXPECT_NE(written.find("\r\nv 100 200 300\n"), std::string::npos) << written;

    // A name the system refuses is an error, not some other file.
    EXPECT_EQ(RunCli({source.wstring(), (root_ / L"a<b.obj").wstring()}, out), 2);
    EXPECT_EQ(ReadFile(out), "zivore-cli: " + Utf8(source) +
                                 ": I/O error 123 (the name holds a character that no file name may hold).\n");
}

// A destination another program has open cannot be replaced: the run fails
// with the system's code, and the destination keeps its bytes.
TEST_F(Win32Files, CliReportsARefusedReplacementAndKeepsTheDestination) {
    WriteFile(root_ / "in.obj", "v 1 2 3\n");
    WriteFile(root_ / "out.obj", Content300());
    const HANDLE watcher = Watch(root_ / "out.obj", 0);
    ASSERT_NE(watcher, INVALID_HANDLE_VALUE) << GetLastError();
    const fs::path out = root_ / "cli-out.txt";
    EXPECT_EQ(RunCli({(root_ / "in.obj").wstring(), (root_ / "out.obj").wstring()}, out), 2);
    CloseHandle(watcher);
    EXPECT_EQ(ReadFile(out), "zivore-cli: " + Utf8(root_ / "in.obj") + ": File access denied.\n");
    EXPECT_EQ(ReadFile(root_ / "out.obj"), Content300());
    EXPECT_TRUE(TemporaryFiles(root_).empty());
}

// Ctrl+C in the console of a conversion: the destination stays as it was (an
// existing one keeps its bytes, a new one is not there) and no temporary file
// is left.
TEST_F(Win32Files, CtrlCLeavesTheDestinationAsItWas) {
    std::string big;
    for (int i = 0; i < 3000000; ++i) {
        big += "v 1.5 2.25 3.125\n";
    }
    WriteFile(root_ / "big.obj", big);
    WriteFile(root_ / "old.obj", "old");
    for (const char* name : {"old.obj", "new.obj"}) {
        SCOPED_TRACE(name);
        const fs::path out = root_ / "cli-out.txt";
        std::wstring line = Quoted(kCli) + L" --threads 1 big.obj " + fs::path(name).wstring();
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
        startup.hStdOutput =
            CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        startup.hStdError = startup.hStdOutput;
        PROCESS_INFORMATION process{};
        // A console of its own, which this process then sends Ctrl+C to.
        ASSERT_NE(CreateProcessW(kCli.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr,
                                 root_.c_str(), &startup, &process),
                  0);
        CloseHandle(startup.hStdInput);
        CloseHandle(startup.hStdOutput);
        bool writing = false;
        for (int wait = 0; wait < 2000 && !writing; ++wait) {
            writing = !TemporaryFiles(root_).empty();
            if (!writing) {
                Sleep(5);
            }
        }
        const bool ended = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
        if (writing && !ended) {
            FreeConsole();
            ASSERT_NE(AttachConsole(process.dwProcessId), 0) << GetLastError();
            SetConsoleCtrlHandler(nullptr, TRUE);  // not this process
            EXPECT_NE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), 0) << GetLastError();
        }
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
        FreeConsole();
        SetConsoleCtrlHandler(nullptr, FALSE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        if (!writing || ended) {
            GTEST_SKIP() << "the conversion ended before it could be interrupted";
        }
        EXPECT_EQ(ReadFile(out).find("Conversion Complete"), std::string::npos);
        if (std::string(name) == "old.obj") {
            EXPECT_EQ(ReadFile(root_ / name), "old");
        } else {
            EXPECT_FALSE(fs::exists(root_ / name));
        }
        EXPECT_TRUE(TemporaryFiles(root_).empty());
    }
}

}  // namespace
}  // namespace zivore
