// The POSIX file layer on real files in a fresh temporary folder: error codes,
// the sharing rule (the same file under any name, path or link), devices,
// pipes, the existence test, failed writes and closes (in a child process
// with a file size limit), temporary files at signals, reads at offsets
// beside calls on other handles, and the write-back of a destination that
// replaces another while it is written.

#include "files/FileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Errors.h"
#include "FileTestSupport.h"
#include "WriteBackSupport.h"
#include "files/TextFileRecord.h"
#include "platform/posix/ErrnoCodes.h"
#include "platform/posix/TemporaryFiles.h"
#include "platform/posix/WriteBack.h"

namespace zivore {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The lowest free descriptor: it stays the same when nothing leaks.
int LowestFreeDescriptor() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

std::string Content300() {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text.push_back(static_cast<char>(i % 251 == 26 ? 0 : i % 251));
    }
    return text;
}

// The temporary files (".NAME.zivore-XXXXXX.tmp") in a folder.
std::vector<std::string> TemporaryFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".zivore-") != std::string::npos) names.push_back(name);
    }
    return names;
}

// Runs `body` in a forked child and gives its exit status, or 128 plus the
// signal that ended it. The child reports by its status only: its own
// assertions would not reach the test.
template <class Body>
int InChild(Body&& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Limits the size of the files this process writes: a write beyond it fails
// with EFBIG (223) instead of raising SIGXFSZ. For a child process.
void LimitFileSize(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

void LiftFileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

int WriteText(FileSystem& files, FileHandle handle, const std::string& text) {
    return files.Write(handle, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A fresh folder holding: file.obj (300 bytes), folder.obj (a folder).
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zivore-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        WriteFile(Path("file.obj"), Content300());
        fs::create_directory(Path("folder.obj"));
        ASSERT_EQ(::getcwd(cwd_, sizeof cwd_), cwd_);
    }

    void TearDown() override {
        ASSERT_EQ(::chdir(cwd_), 0);
        std::error_code ignored;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    std::string Path(const std::string& name) const { return root_ + "/" + name; }

    FileSystem& files = SystemFileSystem();
    std::string root_;
    char cwd_[4096] = {};
};

// --- Refused opens -------------------------------------------------------------

struct OpenCase {
    const char* name;
    std::string path;  // inside the folder; taken as it is when it starts with '/' or is empty
    bool forWriting;
    int code;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class RefusedOpenTest : public FolderTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(RefusedOpenTest, GivesTheCodeAndHoldsNothing) {
    const OpenCase& c = GetParam();
    const std::string name = c.path.empty() || c.path[0] == '/' ? c.path : Path(c.path);
    const int freeBefore = LowestFreeDescriptor();

    FileHandle handle = 12345;
    const int code = c.forWriting ? files.OpenForWriting(name, handle) : files.OpenForReading(name, handle);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(handle, kNoFile);
    EXPECT_EQ(LowestFreeDescriptor(), freeBefore) << "a refused open keeps no descriptor";
    EXPECT_EQ(ReadFile(Path("file.obj")), Content300());

    // The record raises the same code and stays Closed.
    TextFileRecord record;
    record.BindName(name);
    EXPECT_EQ(CodeOf([&] { c.forWriting ? record.OpenForWriting() : record.OpenForReading(); }), c.code);
    EXPECT_EQ(record.Mode(), RecordMode::Closed);
}

const std::string kLongPart(300, 'n');

std::string DeepPath() {
    std::string path;
    for (int i = 0; i < 2100; ++i) {
        path += "d/";
    }
    return path + "x.obj";
}

INSTANTIATE_TEST_SUITE_P(Codes,
                         RefusedOpenTest,
                         ::testing::Values(OpenCase{"MissingFile", "missing.obj", false, 2},
                                           OpenCase{"MissingFolderReading", "nofolder/x.obj", false, 3},
                                           OpenCase{"MissingFolderWriting", "nofolder/x.obj", true, 3},
                                           OpenCase{"MissingFolderDeeper", "nofolder/deeper/x.obj", true, 3},
                                           OpenCase{"FileUsedAsFolderReading", "file.obj/x.obj", false, 3},
                                           OpenCase{"FileUsedAsFolderWriting", "file.obj/x.obj", true, 3},
                                           OpenCase{"FolderAsDestination", "folder.obj", true, 5},
                                           OpenCase{"FolderAsSource", "folder.obj", false, 5},
                                           OpenCase{"EmbeddedNulReading", std::string("file.obj\0x", 10), false, 123},
                                           OpenCase{"EmbeddedNulWriting", std::string("new\0.obj", 8), true, 123},
                                           OpenCase{"EmptyNameReading", "", false, 3},
                                           OpenCase{"EmptyNameWriting", "", true, 3},
                                           OpenCase{"LongNameReading", kLongPart + ".obj", false, 206},
                                           OpenCase{"LongNameWriting", kLongPart + ".obj", true, 206},
                                           OpenCase{"LongPathWriting", DeepPath(), true, 206}),
                         [](const ::testing::TestParamInfo<OpenCase>& param) { return std::string(param.param.name); });

TEST_F(FolderTest, ReadOnlyDestinationIsRefused) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root is not bound by file permissions";
    }
    fs::permissions(Path("file.obj"), fs::perms::owner_read);
    TextFileRecord dest;
    dest.BindName(Path("file.obj"));
    EXPECT_EQ(CodeOf([&] { dest.OpenForWriting(); }), 5);
    EXPECT_EQ(ReadFile(Path("file.obj")), Content300());

    fs::permissions(Path("folder.obj"), fs::perms::owner_read | fs::perms::owner_exec);
    dest.BindName(Path("folder.obj/new.obj"));
    EXPECT_EQ(CodeOf([&] { dest.OpenForWriting(); }), 5);
}

TEST_F(FolderTest, NoHandleLeftIsCode4) {
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizers' checks of virtual calls need descriptors of their own";
    }
    // Everything is made ready first: while the limit is down, nothing but
    // the open itself may need a descriptor.
    const std::string name = Path("file.obj");
    FileHandle handle = kNoFile;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(LowestFreeDescriptor());
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int code = files.OpenForReading(name, handle);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(code, 4);
}

// --- Writing and reading real files -------------------------------------------

TEST_F(FolderTest, RecordsCopyEveryByteThroughRealFiles) {
    TextFileRecord source;
    TextFileRecord dest;
    source.BindName(Path("file.obj"));
    source.OpenForReading();
    dest.BindName(Path("copy.obj"));
    dest.OpenForWriting();
    while (!source.AtEnd()) {
        dest.PutChar(source.NextChar());
    }
    dest.PutLineEnd();
    source.CloseRecord();
    dest.CloseRecord();
    EXPECT_EQ(ReadFile(Path("copy.obj")), Content300() + "\r\n");
}

// Writes of every size the layer treats apart (gathered, reaching the
// block's end, large, around its 64 KiB write edges), in the mixes a run
// makes: the file holds exactly the bytes in their order.
TEST_F(FolderTest, WritesOfEverySizeKeepTheirBytesInOrder) {
    const std::vector<std::vector<std::size_t>> mixes = {
        {1, 127, 65535, 65536, 65537, 1}, {300000, 128, 300000, 5, 200000}, {128, 128, 1048575, 1, 1048576, 3 << 20, 7},
        {65536, 65536, 131072, 100},      {1048000, 1000, 1000, 70000},
    };
    for (const std::vector<std::size_t>& sizes : mixes) {
        std::string expected;
        FileHandle handle = kNoFile;
        ASSERT_EQ(files.OpenForWriting(Path("written.obj"), handle), 0);
        for (const std::size_t size : sizes) {
            std::string piece(size, '\0');
            for (std::size_t i = 0; i < size; ++i) piece[i] = static_cast<char>('a' + (expected.size() + i) % 23);
            ASSERT_EQ(files.Write(handle, reinterpret_cast<const std::uint8_t*>(piece.data()), size), 0);
            expected += piece;
        }
        ASSERT_EQ(files.Close(handle), 0);
        const std::string written = ReadFile(Path("written.obj"));
        ASSERT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected) << "the bytes differ";
    }
}

// Reads at offsets give the file's bytes from there, 0 bytes from its end
// on, and leave the position of the plain reads alone; only a regular file
// opened for reading offers them.
TEST_F(FolderTest, ReadsAtOffsetsOfARegularSource) {
    const std::string content = Content300();
    FileHandle source = kNoFile;
    ASSERT_EQ(files.OpenForReading(Path("file.obj"), source), 0);
    ASSERT_TRUE(files.CanReadAt(source));
    for (const std::size_t offset :
         {std::size_t{0}, std::size_t{1}, std::size_t{299}, std::size_t{300}, std::size_t{5000}}) {
        std::uint8_t data[64] = {};
        std::size_t done = 99;
        ASSERT_EQ(files.ReadAt(source, offset, data, sizeof data, done), 0);
        EXPECT_EQ(done, std::min(sizeof data, content.size() - std::min(offset, content.size()))) << offset;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), done),
                  content.substr(std::min(offset, content.size()), done));
    }
    std::uint8_t first[10] = {};
    std::size_t done = 0;
    ASSERT_EQ(files.Read(source, first, sizeof first, done), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first), done), content.substr(0, 10));
    EXPECT_EQ(files.Close(source), 0);

    FileHandle dest = kNoFile;
    ASSERT_EQ(files.OpenForWriting(Path("out.obj"), dest), 0);
    EXPECT_FALSE(files.CanReadAt(dest));
    std::uint8_t byte = 0;
    EXPECT_EQ(files.ReadAt(dest, 0, &byte, 1, done), kReadAtUnsupported);
    EXPECT_EQ(files.Close(dest), 0);
    FileHandle device = kNoFile;
    ASSERT_EQ(files.OpenForReading("/dev/null", device), 0);
    EXPECT_FALSE(files.CanReadAt(device));
    EXPECT_EQ(files.Close(device), 0);
}

TEST_F(FolderTest, ExistingDestinationKeepsItsBytesAndModeUntilTheClose) {
    WriteFile(Path("old.obj"), std::string(5000, 'x'));
    fs::permissions(Path("old.obj"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    TextFileRecord dest;
    dest.BindName(Path("old.obj"));
    dest.OpenForWriting();
    dest.PutText(std::string(300, 'n'));
    EXPECT_EQ(ReadFile(Path("old.obj")), std::string(5000, 'x'));
    dest.CloseRecord();
    EXPECT_EQ(ReadFile(Path("old.obj")), std::string(300, 'n'));
    EXPECT_EQ(fs::status(Path("old.obj")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A new destination's temporary file is private too while it is written,
// and the finished file has the bits the umask gives a new file.
TEST_F(FolderTest, NewDestinationIsPrivateWhileWrittenAndGetsTheUmasksBits) {
    for (const mode_t mask : {mode_t{022}, mode_t{002}, mode_t{077}, mode_t{0}}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        const mode_t previous = ::umask(mask);
        fs::remove(Path("new.obj"));
        FileHandle handle = kNoFile;
        ASSERT_EQ(files.OpenForWriting(Path("new.obj"), handle), 0);
        ASSERT_EQ(WriteText(files, handle, std::string(3 << 20, 'n')), 0);
        const std::vector<std::string> temporaries = TemporaryFiles(root_);
        ASSERT_EQ(temporaries.size(), 1u);
        struct stat info {};
        ASSERT_EQ(::stat(Path(temporaries[0]).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 077, 0u) << "the temporary file is open to others";
        ASSERT_EQ(files.Close(handle), 0);
        ::umask(previous);
        ASSERT_EQ(::stat(Path("new.obj").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
    }
}

// A program that keeps its first umask (the command line) gives every new
// file the bits of the umask as it was at the first one, even when the
// umask changes afterwards; run in a child, as the choice lasts for the
// process.
TEST_F(FolderTest, KeptFirstUmaskGivesTheLaterFilesTheFirstFilesBits) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        KeepFirstUmask();
        FileSystem& system = SystemFileSystem();
        int failures = 0;
        for (const auto& [name, mask] : {std::pair{"first.obj", mode_t{022}}, std::pair{"second.obj", mode_t{077}}}) {
            ::umask(mask);
            FileHandle handle = kNoFile;
            failures += system.OpenForWriting(Path(name), handle) != 0 || WriteText(system, handle, "v 1 2 3\n") != 0 ||
                        system.Close(handle) != 0;
        }
        ::_exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const char* name : {"first.obj", "second.obj"}) {
        struct stat info {};
        ASSERT_EQ(::stat(Path(name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u) << name;
    }
}

// The destination's folder renamed while the destination is written: the
// new file takes its place in the folder under its new name, new or
// replacing, and nothing is left behind.
TEST_F(FolderTest, DestinationFolderRenamedDuringTheRunTakesTheNewFile) {
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replacing" : "new");
        fs::create_directory(Path("models"));
        if (existing) WriteFile(Path("models/out.obj"), std::string(5000, 'x'));
        TextFileRecord dest;
        dest.BindName(Path("models/out.obj"));
        dest.OpenForWriting();
        dest.PutText(std::string(300, 'n'));
        fs::rename(Path("models"), Path("moved"));
        dest.CloseRecord();
        EXPECT_EQ(ReadFile(Path("moved/out.obj")), std::string(300, 'n'));
        EXPECT_FALSE(fs::exists(Path("models")));
        std::size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(Path("moved"))) {
            EXPECT_EQ(entry.path().filename(), "out.obj");
            ++entries;
        }
        EXPECT_EQ(entries, 1u);
        fs::remove_all(Path("moved"));
    }
}

// The new contents of an existing destination are written to a temporary
// file that only its owner may open, whatever the destination allows; the
// destination's own bits come back with the rename.
TEST_F(FolderTest, TemporaryFileIsPrivateWhileWrittenAndTheDestinationKeepsItsMode) {
    for (const mode_t mode : {mode_t{0640}, mode_t{0604}, mode_t{0664}, mode_t{0666}, mode_t{02660}, mode_t{0600}}) {
        WriteFile(Path("old.obj"), "old");
        ASSERT_EQ(::chmod(Path("old.obj").c_str(), mode), 0);
        FileHandle handle = kNoFile;
        ASSERT_EQ(files.OpenForWriting(Path("old.obj"), handle), 0);
        ASSERT_EQ(WriteText(files, handle, std::string(3 << 20, 'n')), 0);
        const std::vector<std::string> temporaries = TemporaryFiles(root_);
        ASSERT_EQ(temporaries.size(), 1u);
        struct stat info {};
        ASSERT_EQ(::stat(Path(temporaries[0]).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << std::oct << mode << ": the temporary file is open to others";
        ASSERT_EQ(files.Close(handle), 0);
        ASSERT_EQ(::stat(Path("old.obj").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(info.st_size, 3 << 20);
    }
}

// A destination keeps its owner, group and mode whoever writes it. One whose
// owner and group the temporary file cannot take, because another user
// writes it, is written in place; the others are replaced, also in a folder
// that hands new files its own group. The writer is a child process that
// runs as "nobody" where it is not root.
TEST_F(FolderTest, DestinationKeepsItsOwnerAndGroupWhoeverWritesIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root";
    }
    constexpr uid_t kRoot = 0;
    constexpr uid_t kNobody = 65534;  // and its group, nogroup
    // nobody:nogroup, alone or also in root's group
    enum Writer { kRootItself, kNobodyAlone, kNobodyInRoot };
    const struct {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        Writer writer;
        bool inPlace;  // else replaced by the temporary file
    } cases[] = {
        {"root's file in nobody's group, written by nobody", kRoot, kNobody, 0664, kNobodyAlone, true},
        {"nobody's file in root's group, written by nobody", kNobody, kRoot, 0664, kNobodyAlone, true},
        {"nobody's set-group-id file in root's group, written by a member", kNobody, kRoot, 02664, kNobodyInRoot,
         false},
        {"nobody's own file, written by nobody", kNobody, kNobody, 0640, kNobodyAlone, false},
        {"nobody's set-group-id file, written by nobody", kNobody, kNobody, 02660, kNobodyAlone, false},
        {"nobody's file, written by root", kNobody, kNobody, 0604, kRootItself, false},
        {"root's file in nobody's group, written by root", kRoot, kNobody, 02640, kRootItself, false},
        {"root's own file, written by root", kRoot, kRoot, 0644, kRootItself, false},
    };
    ASSERT_EQ(::chmod(root_.c_str(), 0777), 0);
    // Each case also in a folder that hands new files its group, nogroup.
    fs::create_directory(Path("shared"));
    ASSERT_EQ(::chown(Path("shared").c_str(), kRoot, kNobody), 0);
    ASSERT_EQ(::chmod(Path("shared").c_str(), 02777), 0);
    for (const std::string& folder : {root_, Path("shared")}) {
        for (const auto& c : cases) {
            const std::string name = folder + "/owned.obj";
            WriteFile(name, "old");
            ASSERT_EQ(::chown(name.c_str(), c.owner, c.group), 0);
            ASSERT_EQ(::chmod(name.c_str(), c.mode), 0);
            struct stat before {};
            ASSERT_EQ(::stat(name.c_str(), &before), 0);
            const int status = InChild([&] {
                const gid_t rootGroup = kRoot;
                if (c.writer != kRootItself && (::setgroups(c.writer == kNobodyInRoot ? 1 : 0, &rootGroup) != 0 ||
                                                ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
                    return 250;
                }
                FileHandle handle = kNoFile;
                if (const int code = files.OpenForWriting(name, handle); code != 0) return code;
                if (const int code = WriteText(files, handle, "new"); code != 0) return code;
                return files.Close(handle);
            });
            ASSERT_EQ(status, 0) << c.what << " in " << folder;
            struct stat after {};
            ASSERT_EQ(::stat(name.c_str(), &after), 0);
            EXPECT_EQ(ReadFile(name), "new") << c.what << " in " << folder;
            EXPECT_EQ(after.st_uid, c.owner) << c.what << " in " << folder;
            EXPECT_EQ(after.st_gid, c.group) << c.what << " in " << folder;
            EXPECT_EQ(after.st_mode & 07777, c.mode) << c.what << " in " << folder;
            EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace) << c.what << " in " << folder;
            EXPECT_EQ(TemporaryFiles(folder), std::vector<std::string>{}) << c.what << " in " << folder;
        }
    }
}

// The value of an access control list as the attribute
// system.posix_acl_access holds it: a version, then (tag, permissions, id)
// in the order of the tags. The owner, group and others of a list with a
// named entry come from `mode`, its mask from mode's group bits.
std::string AccessList(mode_t mode, uid_t namedUser, unsigned namedPermissions, unsigned groupPermissions) {
    std::string value;
    const auto add = [&value](std::uint32_t word, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i) value.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
    };
    const auto entry = [&add](unsigned tag, unsigned permissions, std::uint32_t id) {
        add(tag, 2);
        add(permissions, 2);
        add(id, 4);
    };
    constexpr std::uint32_t kNoId = 0xFFFFFFFF;
    add(2, 4);
    entry(0x01, (mode >> 6) & 7, kNoId);       // the owner
    entry(0x02, namedPermissions, namedUser);  // a named user
    entry(0x04, groupPermissions, kNoId);      // the owning group
    entry(0x10, (mode >> 3) & 7, kNoId);       // the mask
    entry(0x20, mode & 7, kNoId);              // others
    return value;
}

std::map<std::string, std::string> Attributes(const std::string& name) {
    std::map<std::string, std::string> attributes;
    std::string names(4096, '\0');
    const ssize_t size = ::listxattr(name.c_str(), names.data(), names.size());
    names.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        std::string value(4096, '\0');
        const ssize_t length = ::getxattr(name.c_str(), names.c_str() + at, value.data(), value.size());
        value.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        attributes[names.c_str() + at] = value;
    }
    return attributes;
}

// A destination keeps its extended attributes and its access control list
// exactly, and takes none of the folder's: the temporary file is given them,
// or, where that fails (an attribute the writer may not read), the
// destination is written in place. A child process writes, as "nobody"
// where asked.
TEST_F(FolderTest, DestinationKeepsItsExtendedAttributesAndAccessList) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting as another user and giving files away needs root";
    }
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    std::string folder = Path("attributes");
    fs::create_directory(folder);
    if (::setxattr(folder.c_str(), "user.probe", "1", 1, 0) != 0) {
        // Some temporary folders take no user attributes; the build folder's
        // file system may.
        char pattern[] = "zivore-attributes-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = (fs::current_path() / pattern).string();
        if (::setxattr(folder.c_str(), "user.probe", "1", 1, 0) != 0) {
            fs::remove_all(folder);
            GTEST_SKIP() << "neither the temporary folder nor the build folder takes user attributes";
        }
    }
    ::removexattr(folder.c_str(), "user.probe");
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    constexpr uid_t kNobody = 65534;
    constexpr uid_t kDaemon = 1;
    const std::string withDaemon = AccessList(0660, kDaemon, 6, 4);
    const struct {
        const char* what;
        mode_t mode;
        std::map<std::string, std::string> attributes;
        bool byNobody;  // owning the file; else root writes it
        bool inPlace;   // else replaced by the temporary file
    } cases[] = {
        {"a user attribute", 0640, {{"user.test", "value"}}, false, false},
        {"an access list giving daemon rw-", 0660, {{"system.posix_acl_access", withDaemon}}, false, false},
        {"both, an empty value", 0660, {{"system.posix_acl_access", withDaemon}, {"user.empty", ""}}, false, false},
        {"both, for nobody", 0660, {{"system.posix_acl_access", withDaemon}, {"user.test", "v"}}, true, false},
        {"none, in a folder whose default list the new file would get", 0600, {}, false, false},
        {"an attribute its writer may not read", 0200, {{"user.test", "unread"}}, true, true},
    };
    for (const auto& c : cases) {
        const std::string name = folder + "/attributed.obj";
        WriteFile(name, "old");
        ASSERT_EQ(::chown(name.c_str(), c.byNobody ? kNobody : 0, c.byNobody ? kNobody : 0), 0);
        for (const auto& [key, value] : c.attributes) {
            ASSERT_EQ(::setxattr(name.c_str(), key.c_str(), value.data(), value.size(), 0), 0) << c.what << key;
        }
        ASSERT_EQ(::chmod(name.c_str(), c.mode), 0);
        if (c.attributes.empty()) {
            const std::string list = AccessList(0770, kDaemon, 7, 7);
            ASSERT_EQ(::setxattr(folder.c_str(), "system.posix_acl_default", list.data(), list.size(), 0), 0);
        }
        const std::map<std::string, std::string> before = Attributes(name);
        ASSERT_EQ(before, c.attributes) << c.what;
        struct stat old {};
        ASSERT_EQ(::stat(name.c_str(), &old), 0);
        const int status = InChild([&] {
            if (c.byNobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
                return 250;
            }
            FileHandle handle = kNoFile;
            if (const int code = files.OpenForWriting(name, handle); code != 0) return code;
            if (const int code = WriteText(files, handle, "new"); code != 0) return code;
            return files.Close(handle);
        });
        ::removexattr(folder.c_str(), "system.posix_acl_default");
        ASSERT_EQ(status, 0) << c.what;
        struct stat after {};
        ASSERT_EQ(::stat(name.c_str(), &after), 0);
        EXPECT_EQ(ReadFile(name), "new") << c.what;
        EXPECT_EQ(Attributes(name), before) << c.what;
        EXPECT_EQ(after.st_mode & 07777, c.mode) << c.what;
        EXPECT_EQ(after.st_ino == old.st_ino, c.inPlace) << c.what;
        EXPECT_EQ(TemporaryFiles(folder), std::vector<std::string>{}) << c.what;
        fs::remove(name);
    }
    if (folder != Path("attributes")) fs::remove_all(folder);
}

// An access control list from its entries (tag, permissions, id), as
// AccessList gives one.
struct ListEntry {
    unsigned tag;
    unsigned permissions;
    std::uint32_t id = 0xFFFFFFFF;
};

std::string ListOf(const std::vector<ListEntry>& entries) {
    std::string value;
    const auto add = [&value](std::uint32_t word, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i) value.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
    };
    add(2, 4);
    for (const ListEntry& entry : entries) {
        add(entry.tag, 2);
        add(entry.permissions, 2);
        add(entry.id, 4);
    }
    return value;
}

// What getfacl shows of a file's access list (numeric ids, no header); ""
// where getfacl is not installed.
std::string GetfaclOf(const std::string& name) {
    std::string shown;
    if (std::FILE* pipe = ::popen(("getfacl -cn '" + name + "' 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) shown.append(buffer, n);
        ::pclose(pipe);
    }
    return shown;
}

// A new destination in a folder with a default access list is private while
// it is written (0600, no access list of its own), and then gets exactly
// what a file that touch makes there gets: the default list as its access
// list, its owner's, group class's and others' entries cut down to 0666,
// and the permission bits that follow from that, whatever the umask.
TEST_F(FolderTest, NewDestinationInAFolderWithADefaultAccessListGetsWhatANewFileThereGets) {
    constexpr unsigned kOwner = 0x01, kUser = 0x02, kGroup = 0x04, kNamedGroup = 0x08, kMask = 0x10, kOthers = 0x20;
    constexpr std::uint32_t kDaemon = 1;
    std::string folder = Path("listed");
    fs::create_directory(folder);
    const std::string probe = ListOf({{kOwner, 7}, {kGroup, 5}, {kOthers, 5}});
    if (::setxattr(folder.c_str(), "system.posix_acl_default", probe.data(), probe.size(), 0) != 0) {
        // The build folder's file system may take them.
        char pattern[] = "zivore-lists-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = (fs::current_path() / pattern).string();
        if (::setxattr(folder.c_str(), "system.posix_acl_default", probe.data(), probe.size(), 0) != 0) {
            fs::remove_all(folder);
            GTEST_SKIP() << "neither the temporary folder's nor the build folder's file system takes access lists";
        }
    }
    const struct {
        const char* what;
        std::vector<ListEntry> list;
        mode_t mode;  // that of the new file
    } cases[] = {
        {"a named user and a mask", {{kOwner, 7}, {kUser, 7, kDaemon}, {kGroup, 5}, {kMask, 7}, {kOthers, 5}}, 0664},
        {"owner, group and others alone", {{kOwner, 7}, {kGroup, 5}, {kOthers, 5}}, 0644},
        {"a named group under a narrow mask",
         {{kOwner, 6}, {kGroup, 7}, {kNamedGroup, 6, kDaemon}, {kMask, 4}, {kOthers, 0}},
         0640},
        {"others with every right, the owner with none", {{kOwner, 0}, {kGroup, 7}, {kOthers, 7}}, 0066},
    };
    const std::string made = folder + "/new.obj";
    const std::string touched = folder + "/touched.obj";
    for (const auto& c : cases) {
        const std::string list = ListOf(c.list);
        ASSERT_EQ(::setxattr(folder.c_str(), "system.posix_acl_default", list.data(), list.size(), 0), 0) << c.what;
        for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
            SCOPED_TRACE(testing::Message() << c.what << ", umask " << std::oct << mask);
            const mode_t previous = ::umask(mask);
            FileHandle handle = kNoFile;
            ASSERT_EQ(files.OpenForWriting(made, handle), 0);
            ASSERT_EQ(WriteText(files, handle, std::string(3 << 20, 'n')), 0);
            const std::vector<std::string> temporaries = TemporaryFiles(folder);
            ASSERT_EQ(temporaries.size(), 1u);
            const std::string temporary = folder + "/" + temporaries[0];
            struct stat info {};
            ASSERT_EQ(::stat(temporary.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0600u) << "the temporary file is open to others";
            EXPECT_EQ(Attributes(temporary).count("system.posix_acl_access"), 0u)
                << "the temporary file has an access list";
            ASSERT_EQ(files.Close(handle), 0);
            ASSERT_EQ(std::system(("touch '" + touched + "'").c_str()), 0);
            ::umask(previous);
            struct stat touchedInfo {};
            ASSERT_EQ(::stat(made.c_str(), &info), 0);
            ASSERT_EQ(::stat(touched.c_str(), &touchedInfo), 0);
            EXPECT_EQ(info.st_mode & 07777, c.mode);
            EXPECT_EQ(touchedInfo.st_mode & 07777, c.mode);
            EXPECT_EQ(info.st_uid, touchedInfo.st_uid);
            EXPECT_EQ(info.st_gid, touchedInfo.st_gid);
            EXPECT_EQ(Attributes(made), Attributes(touched));
            EXPECT_EQ(GetfaclOf(made), GetfaclOf(touched));
            EXPECT_EQ(ReadFile(made), std::string(3 << 20, 'n'));
            fs::remove(made);
            fs::remove(touched);
        }
    }
    ::removexattr(folder.c_str(), "system.posix_acl_default");
    if (folder != Path("listed")) fs::remove_all(folder);
}

TEST_F(FolderTest, DestinationNameAsLongAsTheSystemAllowsIsWritten) {
    // 255 bytes, the longest name most file systems take, with two-byte
    // letters across the place where the temporary file's name is cut.
    std::string name = std::string(199, 'n');
    while (name.size() < 251) name += "\xC3\xA9";
    name = name.substr(0, 251) + ".obj";
    ASSERT_EQ(name.size(), 255u);
    TextFileRecord dest;
    dest.BindName(Path(name));
    dest.OpenForWriting();
    dest.PutText("kept");
    dest.CloseRecord();
    EXPECT_EQ(ReadFile(Path(name)), "kept");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), 3u) << "a temporary file was left beside file.obj, folder.obj and the destination";
}

// A destination whose path is as long as the system allows (4095 bytes),
// whatever part of it its name is, is written new and replaced: its
// temporary file's longer path is never used.
TEST_F(FolderTest, DestinationPathAsLongAsTheSystemAllowsIsWrittenAndReplaced) {
    const struct {
        std::size_t path;
        std::size_t name;
    } cases[] = {{4077, 5}, {4090, 5}, {4095, 5}, {4095, 1}, {4095, 40}, {4095, 255}};
    for (const auto& c : cases) {
        // Folders of 200 bytes and a last one that makes up the rest.
        std::string folder = root_ + "/" + std::to_string(c.path) + "-" + std::to_string(c.name);
        const std::size_t length = c.path - c.name - 1;
        while (folder.size() + 1 + 201 < length) folder += "/" + std::string(200, 'd');
        folder += "/" + std::string(length - folder.size() - 1, 'e');
        ASSERT_EQ(folder.size(), length);
        fs::create_directories(folder);
        const std::string name =
            folder + "/" + (c.name < 5 ? std::string(c.name, 'x') : std::string(c.name - 4, 'n') + ".obj");
        ASSERT_EQ(name.size(), c.path);
        for (const char* text : {"new", "replaced"}) {
            FileHandle handle = kNoFile;
            ASSERT_EQ(files.OpenForWriting(name, handle), 0) << c.path << " bytes, name of " << c.name << ": " << text;
            ASSERT_EQ(WriteText(files, handle, text), 0);
            ASSERT_EQ(files.Close(handle), 0);
            EXPECT_EQ(ReadFile(name), text) << c.path << " bytes, name of " << c.name;
            EXPECT_EQ(TemporaryFiles(folder), std::vector<std::string>{}) << c.path << " bytes, name of " << c.name;
        }
    }
}

TEST_F(FolderTest, SymbolicLinkDestinationKeepsTheLinkAndItsTargetIsReplaced) {
    WriteFile(Path("target.obj"), "old");
    fs::create_symlink("target.obj", Path("link.obj"));
    TextFileRecord dest;
    dest.BindName(Path("link.obj"));
    dest.OpenForWriting();
    dest.PutText("new");
    dest.CloseRecord();
    EXPECT_TRUE(fs::is_symlink(Path("link.obj")));
    EXPECT_EQ(ReadFile(Path("target.obj")), "new");
}

TEST_F(FolderTest, DanglingLinkDestinationIsCreatedThroughTheLinkOrRefusedWith3) {
    fs::create_symlink("made.obj", Path("dangling.obj"));
    TextFileRecord dest;
    dest.BindName(Path("dangling.obj"));
    dest.OpenForWriting();
    dest.PutText("made");
    dest.CloseRecord();
    EXPECT_TRUE(fs::is_symlink(Path("dangling.obj")));
    EXPECT_EQ(ReadFile(Path("made.obj")), "made");

    fs::create_symlink("no/such/folder/x.obj", Path("into-nothing.obj"));
    dest.BindName(Path("into-nothing.obj"));
    EXPECT_EQ(CodeOf([&] { dest.OpenForWriting(); }), 3);
}

TEST_F(FolderTest, SocketAsDestinationIs105) {
    const std::string name = Path("socket.obj");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(name.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    TextFileRecord dest;
    dest.BindName(name);
    EXPECT_EQ(CodeOf([&] { dest.OpenForWriting(); }), 105);
    ::close(fd);
}

TEST_F(FolderTest, SourceChangedDuringTheRunFailsItsCloseWith32) {
    const struct {
        const char* what;
        void (*change)(const std::string&);
    } cases[] = {
        {"truncated", [](const std::string& name) { fs::resize_file(name, 10); }},
        {"appended to", [](const std::string& name) { std::ofstream(name, std::ios::app) << "v 9 9 9\n"; }},
    };
    for (const auto& c : cases) {
        WriteFile(Path("source.obj"), Content300());
        TextFileRecord source;
        source.BindName(Path("source.obj"));
        source.OpenForReading();
        source.NextChar();
        c.change(Path("source.obj"));
        EXPECT_EQ(CodeOf([&] { source.CloseRecord(); }), 32) << c.what;
    }
}

TEST_F(FolderTest, HandlesAreNotInherited) {
    FileHandle handle = kNoFile;
    ASSERT_EQ(files.OpenForReading(Path("file.obj"), handle), 0);
    const int flags = ::fcntl(static_cast<int>(handle), F_GETFD);
    EXPECT_NE(flags & FD_CLOEXEC, 0);
    EXPECT_EQ(files.Close(handle), 0);
}

TEST_F(FolderTest, HandlesItDidNotOpenAreLeftAlone) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::uint8_t byte = 0;
    std::size_t done = 1;
    EXPECT_EQ(files.Read(fd, &byte, 1, done), 6);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(files.Write(fd, &byte, 1), 6);
    EXPECT_EQ(files.Close(fd), 6);
    EXPECT_EQ(::close(fd), 0) << "the descriptor is still open";
}

// --- The same file as source and destination ------------------------------------

struct SameFileCase {
    const char* name;
    std::string destination;  // relative to the folder "dir", which is the working folder
    bool absolute = false;    // given as the full path of dir/destination instead

    std::string Name(const std::string& dir) const { return absolute ? dir + "/" + destination : destination; }
};

void PrintTo(const SameFileCase& c, std::ostream* out) { *out << c.name; }

class SameFileTest : public FolderTest, public ::testing::WithParamInterface<SameFileCase> {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        fs::create_directory(Path("dir"));
        WriteFile(Path("dir/src.obj"), Content300());
        fs::create_hard_link(Path("dir/src.obj"), Path("dir/hard.obj"));
        fs::create_symlink("src.obj", Path("dir/sym.obj"));
        fs::create_symlink("../dir/sym.obj", Path("dir/symsym.obj"));
        ASSERT_EQ(::chdir(Path("dir").c_str()), 0);
    }
};

TEST_P(SameFileTest, DestinationThatIsTheSourceIsRefusedAndTheSourceKeepsEveryByte) {
    const std::string destination = GetParam().Name(Path("dir"));
    TextFileRecord source;
    TextFileRecord dest;
    source.BindName("src.obj");
    source.OpenForReading();
    EXPECT_EQ(source.NextChar(), Content300()[0]);

    dest.BindName(destination);
    EXPECT_EQ(CodeOf([&] { dest.OpenForWriting(); }), 32);
    EXPECT_EQ(dest.Mode(), RecordMode::Closed);
    EXPECT_EQ(ReadFile(Path("dir/src.obj")), Content300());

    // The source reads on undisturbed.
    std::string rest;
    while (!source.AtEnd()) {
        rest.push_back(static_cast<char>(source.NextChar()));
    }
    EXPECT_EQ(rest, Content300().substr(1));
    source.CloseRecord();

    // Once the source is closed, the same destination opens.
    dest.OpenForWriting();
    dest.CloseRecord();
    EXPECT_EQ(fs::file_size(Path("dir/src.obj")), 0u);
}

TEST_P(SameFileTest, FileHeldForWritingCanBeNeitherReadNorWrittenAgain) {
    TextFileRecord writer;
    writer.BindName("src.obj");
    writer.OpenForWriting();
    writer.PutText("kept");

    TextFileRecord other;
    other.BindName(GetParam().Name(Path("dir")));
    EXPECT_EQ(CodeOf([&] { other.OpenForReading(); }), 32);
    EXPECT_EQ(CodeOf([&] { other.OpenForWriting(); }), 32);
    writer.CloseRecord();
    EXPECT_EQ(ReadFile(Path("dir/src.obj")), "kept");
}

INSTANTIATE_TEST_SUITE_P(Names,
                         SameFileTest,
                         ::testing::Values(SameFileCase{"SameName", "src.obj"},
                                           SameFileCase{"DotSlashPath", "./src.obj"},
                                           SameFileCase{"DotDotPath", "../dir/src.obj"},
                                           SameFileCase{"AbsolutePath", "src.obj", true},
                                           SameFileCase{"AbsoluteLink", "sym.obj", true},
                                           SameFileCase{"HardLink", "hard.obj"},
                                           SameFileCase{"SymbolicLink", "sym.obj"},
                                           SameFileCase{"LinkToALink", "symsym.obj"}),
                         [](const ::testing::TestParamInfo<SameFileCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(FolderTest, TwoReadersShareAFile) {
    TextFileRecord first;
    TextFileRecord second;
    first.BindName(Path("file.obj"));
    second.BindName(Path("file.obj"));
    first.OpenForReading();
    EXPECT_NO_THROW(second.OpenForReading());
    EXPECT_EQ(first.NextChar(), second.NextChar());
    first.CloseRecord();
    EXPECT_EQ(CodeOf([&] {
                  TextFileRecord writer;
                  writer.BindName(Path("file.obj"));
                  writer.OpenForWriting();
              }),
              32)
        << "the second reader still holds it";
    second.CloseRecord();
}

// A lock taken through a descriptor of its own stands for another process
// that locks the same way: shared while it reads, exclusive while it writes.
TEST_F(FolderTest, FilesLockedByOthersFollowTheSameRule) {
    const std::string name = Path("file.obj");
    const int other = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    FileHandle handle = kNoFile;

    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    EXPECT_EQ(files.OpenForWriting(name, handle), 32);
    EXPECT_EQ(ReadFile(name), Content300());
    ASSERT_EQ(files.OpenForReading(name, handle), 0);
    EXPECT_EQ(files.Close(handle), 0);

    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    EXPECT_EQ(files.OpenForReading(name, handle), 32);
    EXPECT_EQ(files.OpenForWriting(name, handle), 32);
    EXPECT_EQ(ReadFile(name), Content300());

    ::close(other);
    ASSERT_EQ(files.OpenForWriting(name, handle), 0);
    EXPECT_EQ(files.Close(handle), 0);
}

TEST_F(FolderTest, FileOpensAgainAfterItsClose) {
    TextFileRecord record;
    record.BindName(Path("again.obj"));
    for (int round = 0; round < 3; ++round) {
        record.OpenForWriting();
        record.PutText("round " + std::to_string(round));
        record.CloseRecord();
        record.OpenForReading();
        EXPECT_EQ(record.NextChar(), 'r');
        record.CloseRecord();
    }
    EXPECT_EQ(ReadFile(Path("again.obj")), "round 2");
}

TEST_F(FolderTest, BindNameReleasesFilesAFailedRunLeftOpen) {
    TextFileRecord source;
    TextFileRecord dest;
    source.BindName(Path("file.obj"));
    source.OpenForReading();
    source.NextChar();
    dest.BindName(Path("out.obj"));
    dest.OpenForWriting();
    dest.PutText("partial");

    // A new run on the same names. The failed run published nothing.
    source.BindName(Path("file.obj"));
    dest.BindName(Path("out.obj"));
    EXPECT_FALSE(fs::exists(Path("out.obj")));
    source.OpenForReading();
    EXPECT_NO_THROW(dest.OpenForWriting());
    // And a destination that is now the old source opens once that is released.
    source.BindName(Path("out.obj"));
    dest.BindName(Path("file.obj"));
    EXPECT_NO_THROW(dest.OpenForWriting());
}

// --- Devices and pipes ------------------------------------------------------------

TEST_F(FolderTest, FullDeviceRefusesTheFirstWriteWith112) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full on this system";
    }
    TextFileRecord dest;
    dest.BindName("/dev/full");
    dest.OpenForWriting();
    EXPECT_EQ(CodeOf([&] { dest.PutChar('v'); }), 112);
    EXPECT_EQ(dest.Mode(), RecordMode::Writing);
    dest.CloseRecord();
}

TEST_F(FolderTest, NullDeviceIsACharacterDeviceOnBothSides) {
    FileHandle handle = kNoFile;
    ASSERT_EQ(files.OpenForWriting("/dev/null", handle), 0);
    EXPECT_EQ(files.KindOf(handle), FileKind::CharacterDevice);
    EXPECT_EQ(files.Close(handle), 0);

    // A device is not a file that sharing protects: it may be read and
    // written at once.
    TextFileRecord source;
    TextFileRecord dest;
    source.BindName("/dev/null");
    source.OpenForReading();
    dest.BindName("/dev/null");
    dest.OpenForWriting();
    EXPECT_TRUE(source.AtEnd());
    dest.PutText("gone");
    dest.CloseRecord();
    source.CloseRecord();
}

TEST_F(FolderTest, DiskFileIsOfKindDisk) {
    FileHandle handle = kNoFile;
    ASSERT_EQ(files.OpenForWriting(Path("kind.obj"), handle), 0);
    EXPECT_EQ(files.KindOf(handle), FileKind::Disk);
    EXPECT_EQ(files.Close(handle), 0);
}

TEST_F(FolderTest, PipeWithoutReaderFailsWith109AndTheProgramGoesOn) {
    const std::string fifo = Path("pipe.obj");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader must be there for the open for writing to return.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    FileHandle handle = kNoFile;
    ASSERT_EQ(files.OpenForWriting(fifo, handle), 0);
    EXPECT_EQ(files.KindOf(handle), FileKind::Pipe);

    const std::uint8_t data[3] = {'a', 'b', 'c'};
    EXPECT_EQ(files.Write(handle, data, sizeof data), 0);
    std::uint8_t got[3] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 3);
    ::close(reader);

    EXPECT_EQ(files.Write(handle, data, sizeof data), 109);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE is left waiting";
    EXPECT_EQ(files.Close(handle), 0);
}

// A named pipe held at one end may not be opened at the other, under any
// name: the run would read what it writes, for ever. The refusal comes
// before the open, so nothing reaches the pipe. A descriptor of the test
// holds both ends, so that no open waits.
TEST_F(FolderTest, NamedPipeAsSourceAndDestinationIsRefusedWith32) {
    const std::string fifo = Path("pipe.obj");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("pipe.obj", Path("symlink.obj"));
    fs::create_hard_link(fifo, Path("hardlink.obj"));
    const int ends = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(ends, 0);
    for (const char* other : {"pipe.obj", "symlink.obj", "hardlink.obj"}) {
        for (const bool sourceFirst : {true, false}) {
            FileHandle first = kNoFile;
            FileHandle second = kNoFile;
            if (sourceFirst) {
                ASSERT_EQ(files.OpenForReading(fifo, first), 0);
                EXPECT_EQ(files.OpenForWriting(Path(other), second), 32) << other;
            } else {
                ASSERT_EQ(files.OpenForWriting(fifo, first), 0);
                EXPECT_EQ(files.OpenForReading(Path(other), second), 32) << other << ", destination first";
            }
            EXPECT_EQ(second, kNoFile);
            EXPECT_EQ(files.Close(first), 0);
            char byte = 0;
            EXPECT_EQ(::read(ends, &byte, 1), -1) << other << ": the pipe holds data";
        }
    }
    // Two readers of one pipe are no conflict.
    FileHandle reader = kNoFile;
    FileHandle again = kNoFile;
    ASSERT_EQ(files.OpenForReading(fifo, reader), 0);
    EXPECT_EQ(files.OpenForReading(fifo, again), 0);
    EXPECT_EQ(files.Close(again), 0);
    EXPECT_EQ(files.Close(reader), 0);
    ::close(ends);
}

// --- Failed writes and closes ------------------------------------------------------

// A write that the file size limit refuses, at the close or in the middle of
// the run, fails the run and leaves an existing destination byte for byte as
// it was, with no temporary file beside it.
TEST_F(FolderTest, FailedWriteOrCloseLeavesTheOldDestinationAndNoTemporaryFile) {
    const struct {
        const char* what;
        std::size_t pieceSize;  // written 20 times
        bool discard;           // the run's release after a failure, instead of the close
        int code;               // of the Close, or with discard of the failing Write
    } cases[] = {
        {"small writes fail at the close", 500, false, 223},
        {"a large write fails, then the run discards", 200000, true, 223},
        {"a large write fails, then a close", 200000, false, 223},
    };
    const std::string old = Pattern(7, 20000);
    for (const auto& c : cases) {
        WriteFile(Path("old.obj"), old);
        const int status = InChild([&] {
            LimitFileSize(4096);
            FileHandle handle = kNoFile;
            if (files.OpenForWriting(Path("old.obj"), handle) != 0) return 250;
            int code = 0;
            for (int i = 0; i < 20 && code == 0; ++i) {
                code = WriteText(files, handle, Pattern(0, c.pieceSize));
            }
            if (c.discard) {
                files.Discard(handle);
                return code;
            }
            // After a failed write, the close must not publish what is
            // incomplete: it fails with the same code.
            return files.Close(handle);
        });
        EXPECT_EQ(status, c.code) << c.what;
        EXPECT_TRUE(ReadFile(Path("old.obj")) == old) << c.what << ": the destination changed";
        EXPECT_EQ(TemporaryFiles(root_), std::vector<std::string>{}) << c.what;
    }
}

// A destination with two links is written in place. A large write that
// fails part way reports the failure once, and what waited with it is not
// written again afterwards: the file holds a beginning of the bytes sent,
// no byte twice.
TEST_F(FolderTest, FailedWriteInPlaceWritesNoByteTwice) {
    WriteFile(Path("linked.obj"), "old");
    fs::create_hard_link(Path("linked.obj"), Path("other.obj"));
    const std::string first = Pattern(0, 100);
    const std::string large = Pattern(first.size(), (std::size_t{2} << 20) + 5);
    const int status = InChild([&] {
        LimitFileSize(std::size_t{3} << 19);  // 1.5 MiB
        FileHandle handle = kNoFile;
        if (files.OpenForWriting(Path("linked.obj"), handle) != 0) return 250;
        if (WriteText(files, handle, first) != 0) return 251;
        if (const int code = WriteText(files, handle, large); code != 223) return code == 0 ? 252 : code;
        LiftFileSizeLimit();
        return files.Close(handle);
    });
    EXPECT_EQ(status, 0) << "the close reported the write's failure again, or failed";
    const std::string written = ReadFile(Path("other.obj"));
    EXPECT_EQ(written.size(), std::size_t{3} << 19);
    EXPECT_TRUE(written == (first + large).substr(0, written.size())) << "bytes were written twice or out of order";
}

// A close whose rename fails (the destination's name became a folder while
// the run wrote) gives the code and removes the temporary file.
TEST_F(FolderTest, FailedRenameAtTheCloseRemovesTheTemporaryFile) {
    FileHandle handle = kNoFile;
    ASSERT_EQ(files.OpenForWriting(Path("new.obj"), handle), 0);
    ASSERT_EQ(WriteText(files, handle, "v 1 2 3\r\n"), 0);
    fs::create_directory(Path("new.obj"));
    EXPECT_EQ(files.Close(handle), 5);
    EXPECT_TRUE(fs::is_directory(Path("new.obj")));
    EXPECT_EQ(TemporaryFiles(root_), std::vector<std::string>{});
}

// Makes a folder take no new entries while its files may still be written:
// the immutable flag, which needs the right to set it, or else the write
// permission taken away, which does not bind root.
class FolderTakingNoNewFiles {
public:
    explicit FolderTakingNoNewFiles(const std::string& folder) : folder_(folder) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) ::close(fd);
        if (!immutable_ && ::geteuid() != 0) {
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
            permissions_ = true;
        }
    }
    ~FolderTakingNoNewFiles() {
        if (immutable_) {
            const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
        }
        if (permissions_) fs::permissions(folder_, fs::perms::owner_all);
    }
    FolderTakingNoNewFiles(const FolderTakingNoNewFiles&) = delete;
    FolderTakingNoNewFiles& operator=(const FolderTakingNoNewFiles&) = delete;
    bool Works() const { return immutable_ || permissions_; }

private:
    std::string folder_;
    bool immutable_ = false;
    bool permissions_ = false;
};

// Written in place, a failed run would damage the destination; so a
// destination whose folder takes no temporary file is refused with 5, and
// keeps its bytes.
TEST_F(FolderTest, DestinationInAFolderTakingNoNewFilesIsRefusedWith5) {
    fs::create_directory(Path("fixed"));
    WriteFile(Path("fixed/old.obj"), Content300());
    const FolderTakingNoNewFiles fixed(Path("fixed"));
    if (!fixed.Works()) {
        GTEST_SKIP() << "no way to make a folder take no new files here";
    }
    for (const char* name : {"fixed/old.obj", "fixed/new.obj"}) {
        TextFileRecord dest;
        dest.BindName(Path(name));
        EXPECT_EQ(CodeOf([&] { dest.OpenForWriting(); }), 5) << name;
    }
    EXPECT_EQ(ReadFile(Path("fixed/old.obj")), Content300());
    EXPECT_EQ(TemporaryFiles(Path("fixed")), std::vector<std::string>{});
}

// --- Temporary files at signals -----------------------------------------------------

// The register the signal handler reads: every registered name is removed,
// a forgotten one no longer; it holds a fixed number of names, and refuses
// one longer than a slot.
TEST_F(FolderTest, RegisterOfTemporaryFilesRemovesWhatIsRegistered) {
    std::vector<std::string> names;
    for (int i = 0; i < kTemporarySlots; ++i) {
        names.push_back(Path("t" + std::to_string(i)));
        WriteFile(names.back(), "x");
        ASSERT_TRUE(RegisterTemporary(AT_FDCWD, names.back())) << i;
    }
    EXPECT_FALSE(RegisterTemporary(AT_FDCWD, Path("one-too-many")));
    for (int i = 0; i < kTemporarySlots; i += 2) {
        ForgetTemporary(AT_FDCWD, names[static_cast<std::size_t>(i)]);
    }
    RemoveRegistered();
    for (int i = 0; i < kTemporarySlots; ++i) {
        EXPECT_EQ(fs::exists(names[static_cast<std::size_t>(i)]), i % 2 == 0) << names[static_cast<std::size_t>(i)];
    }
    // A forgotten slot takes a new name; all are free again at the end.
    EXPECT_TRUE(RegisterTemporary(AT_FDCWD, Path("again")));
    ForgetTemporary(AT_FDCWD, Path("again"));
    for (int i = 1; i < kTemporarySlots; i += 2) {
        ForgetTemporary(AT_FDCWD, names[static_cast<std::size_t>(i)]);
    }
    EXPECT_FALSE(RegisterTemporary(AT_FDCWD, std::string(PATH_MAX, 'n')));
}

// A child opens, writes and closes (or discards) destinations in a loop
// while the parent ends it with a signal at a random moment: the handler
// removes the temporary file of the moment, and the signal then ends the
// child as it would have without the handler. Every signal whose default
// action ends a process, three times each; the sanitizers take the faults
// for their own.
TEST_F(FolderTest, SignalWhileTemporaryFilesComeAndGoLeavesNoneBehind) {
    std::vector<int> signals = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1,   SIGUSR2,      SIGALRM,
                                SIGXCPU,   SIGXFSZ, SIGPIPE, SIGPROF, SIGVTALRM, SIGIO,        SIGPWR,
                                SIGSTKFLT, SIGSYS,  SIGTRAP, SIGABRT, SIGRTMIN,  SIGRTMIN + 5, SIGRTMAX};
    if (!kSanitized) {
        signals.insert(signals.end(), {SIGSEGV, SIGBUS, SIGFPE, SIGILL});
    }
    std::uint64_t seed = 0x9E3779B97F4A7C15u;
    for (std::size_t round = 0; round < 3 * signals.size(); ++round) {
        const int signal = signals[round % signals.size()];
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::prctl(PR_SET_DUMPABLE, 0);  // no core files
            const std::string text = Pattern(0, 3000);
            for (unsigned i = 0;; ++i) {
                FileHandle handle = kNoFile;
                if (files.OpenForWriting(Path("out" + std::to_string(i % 3) + ".obj"), handle) != 0) ::_exit(2);
                WriteText(files, handle, text);
                if (i % 4 == 3) {
                    files.Discard(handle);
                } else {
                    files.Close(handle);
                }
            }
        }
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        ::usleep(static_cast<useconds_t>(2000 + (seed >> 33) % 20000));
        ASSERT_EQ(::kill(pid, signal), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": status " << status;
        EXPECT_EQ(WTERMSIG(status), signal) << "round " << round;
        EXPECT_EQ(TemporaryFiles(root_), std::vector<std::string>{}) << "round " << round;
    }
}

// A run ended by SIGKILL leaves its temporary file. The next run into the
// folder removes those of its own naming whose process is gone and that no
// one holds locked (a run of another machine sharing the folder); anything
// else stays. The run is a child process, as a later run would be.
TEST_F(FolderTest, TemporaryFilesOfEndedRunsAreRemovedByTheNextRun) {
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string gone = std::to_string(ended);
    const std::string folder = Path("left");
    fs::create_directory(folder);
    enum Make { kFile, kLocked, kFolder, kOthers, kLinked };
    const struct {
        std::string name;
        Make make;
        bool removed;
    } cases[] = {
        {".a.obj.zivore-" + gone + "-abc123.tmp", kFile, true},
        {".zivore-" + gone + "-0a1b2c.tmp", kFile, true},
        {".b.obj.zivore-1-abc123.tmp", kFile, false},  // its process runs
        {".c.obj.zivore-" + gone + "-abc123.tmp", kLocked, false},
        {".d.obj.zivore-abc123.tmp", kFile, false},  // names no process
        {".e.obj.zivore-" + gone + "-abc12.tmp", kFile, false},
        {".f.obj.zivore-" + gone + "-ABC123.tmp", kFile, false},
        {"g.obj.zivore-" + gone + "-abc123.tmp", kFile, false},
        {".h.obj.zivore-" + gone + "-abc123.tmp", kFolder, false},
        {".i.obj.zivore-" + gone + "x-abc123.tmp", kFile, false},
        {".j.obj.zivore-" + gone + "-abc123.tmp", kLinked, false},
        {".k.obj.zivore-" + gone + "-abc123.tmp", kOthers, ::geteuid() != 0},
    };
    int locked = -1;
    for (const auto& c : cases) {
        const std::string name = folder + "/" + c.name;
        if (c.make == kFolder) {
            fs::create_directory(name);
            continue;
        }
        WriteFile(name, "left");
        if (c.make == kLocked) {
            locked = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(locked, LOCK_EX), 0);
        } else if (c.make == kLinked) {
            fs::create_hard_link(name, Path("link"));
        } else if (c.make == kOthers && ::geteuid() == 0) {
            ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
        }
    }
    const int status = InChild([&] {
        FileHandle handle = kNoFile;
        if (const int code = files.OpenForWriting(folder + "/out.obj", handle); code != 0) return code;
        if (const int code = WriteText(files, handle, "new"); code != 0) return code;
        return files.Close(handle);
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ReadFile(folder + "/out.obj"), "new");
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(folder + "/" + c.name), !c.removed) << c.name;
    }
    ::close(locked);
}

// A program that fails on its own while it writes (a bad pointer, abort())
// leaves no temporary file either, and still ends by its fault's signal.
TEST_F(FolderTest, FaultWhileWritingLeavesNoTemporaryFile) {
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizers take the faults for their own";
    }
    const struct {
        const char* what;
        int signal;
        void (*fail)();
    } cases[] = {
        {"a bad pointer", SIGSEGV, [] { *static_cast<volatile int*>(nullptr) = 1; }},
        {"abort()", SIGABRT, [] { std::abort(); }},
    };
    for (const auto& c : cases) {
        const int status = InChild([&] {
            ::prctl(PR_SET_DUMPABLE, 0);  // no core files
            FileHandle handle = kNoFile;
            if (files.OpenForWriting(Path("file.obj"), handle) != 0) return 250;
            WriteText(files, handle, "new");
            c.fail();
            return 251;
        });
        EXPECT_EQ(status, 128 + c.signal) << c.what;
        EXPECT_EQ(TemporaryFiles(root_), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(ReadFile(Path("file.obj")), Content300()) << c.what;
    }
}

// --- Threads ---------------------------------------------------------------------------

// A run's workers read the source at offsets while its writer writes the
// destination: reads at offsets on several threads, beside opens, writes and
// closes of other handles on another, all give their bytes.
TEST_F(FolderTest, ReadsAtOffsetsRunBesideCallsOnOtherHandles) {
    const std::string content = Pattern(0, std::size_t{4} << 20);
    WriteFile(Path("source.obj"), content);
    FileHandle source = kNoFile;
    ASSERT_EQ(files.OpenForReading(Path("source.obj"), source), 0);
    std::atomic<int> wrong{0};
    std::atomic<int> running{4};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            std::vector<std::uint8_t> data(std::size_t{64} << 10);
            for (std::size_t i = 0; i < 300; ++i) {
                const std::size_t offset = (i * 7919 + static_cast<std::size_t>(w) * 104729) % content.size();
                std::size_t done = 0;
                if (files.ReadAt(source, offset, data.data(), data.size(), done) != 0 ||
                    done != std::min(data.size(), content.size() - offset) ||
                    std::memcmp(data.data(), content.data() + offset, done) != 0) {
                    ++wrong;
                }
            }
            --running;
        });
    }
    int rounds = 0;
    while (running.load() > 0 || rounds < 20) {
        FileHandle dest = kNoFile;
        ASSERT_EQ(files.OpenForWriting(Path("out" + std::to_string(rounds % 5) + ".obj"), dest), 0);
        ASSERT_EQ(WriteText(files, dest, content.substr(0, 5000)), 0);
        FileHandle again = kNoFile;
        ASSERT_EQ(files.OpenForReading(Path("source.obj"), again), 0);
        ASSERT_EQ(files.Close(again), 0);
        ASSERT_EQ(files.Close(dest), 0);
        ++rounds;
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(files.Close(source), 0);
}

// --- Write-back while writing ------------------------------------------------

// Writes `total` bytes of Pattern through `handle`, in pieces of a few
// sizes; false at the first failed write.
bool WritePattern(FileSystem& files, FileHandle handle, std::size_t total) {
    const std::size_t sizes[] = {std::size_t{1} << 20, 4000, 300000, (std::size_t{1} << 20) - 4000 - 300000};
    for (std::size_t written = 0, i = 0; written < total; ++i) {
        const std::size_t size = std::min(sizes[i % 4], total - written);
        if (WriteText(files, handle, Pattern(written, size)) != 0) return false;
        written += size;
    }
    return true;
}

// The dirty pages of the temporary file in `folder`, over its first `size`
// bytes: once the write-back has been asked for, none; waits up to a minute
// for a request made on another thread. None too where the system does not
// tell.
std::uint64_t DirtyPagesOfTheTemporaryFile(const std::string& folder, std::uint64_t size) {
    const std::vector<std::string> temporaries = TemporaryFiles(folder);
    if (temporaries.size() != 1) return ~std::uint64_t{0};
    const int fd = ::open((folder + "/" + temporaries[0]).c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t dirty = ~std::uint64_t{0};
    for (int attempt = 0; fd >= 0 && attempt < 6000; ++attempt) {
        dirty = DirtyPages(fd, 0, size).value_or(0);
        if (dirty == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd >= 0) ::close(fd);
    return dirty;
}

// A destination that replaces an existing one has its write-back started
// while it is written, by a thread of the layer's own, which is there only
// while the file is written: once two steps are written, their pages are no
// longer dirty (where the system shows dirty pages). The file keeps every
// byte; one discarded leaves the old one as it was. A new destination, and
// one with two names (written in place), are not flushed at their close and
// get no write-back.
TEST_F(FolderTest, DestinationReplacingAnotherIsWrittenBackWhileItIsWritten) {
    const bool dirtyShows = DirtyPagesShowIn(root_);
    const std::size_t total = 2 * WriteBack::kStep + 12345;
    const std::string old = Pattern(3, 5000);
    const struct {
        const char* what;
        bool existing;
        bool twoNames;
        bool discard;
    } cases[] = {
        {"replacing", true, false, false},
        {"replacing, discarded", true, false, true},
        {"new", false, false, false},
        {"two names", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Path("out.obj"));
        fs::remove(Path("other.obj"));
        if (c.existing) WriteFile(Path("out.obj"), old);
        if (c.twoNames) fs::create_hard_link(Path("out.obj"), Path("other.obj"));
        const bool followed = c.existing && !c.twoNames;
        ASSERT_EQ(ThreadsNamed(WriteBack::kThreadName, 0), 0u);
        FileHandle handle = kNoFile;
        ASSERT_EQ(files.OpenForWriting(Path("out.obj"), handle), 0);
        ASSERT_TRUE(WritePattern(files, handle, total));
        EXPECT_EQ(ThreadsNamed(WriteBack::kThreadName, followed ? 1 : 0), followed ? 1u : 0u);
        if (followed && dirtyShows) {
            EXPECT_EQ(DirtyPagesOfTheTemporaryFile(root_, 2 * WriteBack::kStep), 0u);
        }
        if (c.discard) {
            files.Discard(handle);
            EXPECT_TRUE(ReadFile(Path("out.obj")) == old) << "the destination changed";
        } else {
            ASSERT_EQ(files.Close(handle), 0);
            const std::string written = ReadFile(Path("out.obj"));
            ASSERT_EQ(written.size(), total);
            EXPECT_TRUE(written == Pattern(0, total)) << "the bytes differ";
        }
        EXPECT_EQ(TemporaryFiles(root_), std::vector<std::string>{});
        EXPECT_EQ(ThreadsNamed(WriteBack::kThreadName, 0), 0u);
    }
}

// A program that keeps to one thread gets no thread of the layer: the
// writer asks for the write-back itself, so the pages are no longer dirty
// as soon as its writes return. In a child, which keeps to it for good.
TEST_F(FolderTest, DestinationOfAProgramOnOneThreadIsWrittenBackByTheWriter) {
    const bool dirtyShows = DirtyPagesShowIn(root_);
    const std::size_t total = 2 * WriteBack::kStep + 777;
    WriteFile(Path("out.obj"), Pattern(3, 5000));
    const int status = InChild([&] {
        KeepToOneThread();
        FileHandle handle = kNoFile;
        if (files.OpenForWriting(Path("out.obj"), handle) != 0 || !WritePattern(files, handle, total)) return 250;
        int result = 0;
        if (ThreadsNamed(WriteBack::kThreadName, 0) != 0) result |= 1;
        const std::vector<std::string> temporaries = TemporaryFiles(root_);
        const int fd = temporaries.size() == 1 ? ::open(Path(temporaries[0]).c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (fd < 0 || (dirtyShows && DirtyPages(fd, 0, 2 * WriteBack::kStep) != std::uint64_t{0})) result |= 2;
        if (fd >= 0) ::close(fd);
        if (files.Close(handle) != 0) result |= 4;
        return result;
    });
    EXPECT_EQ(status & 1, 0) << "a thread of the layer was started";
    EXPECT_EQ(status & 2, 0) << "the write-back was not asked for by the writer";
    EXPECT_EQ(status & ~3, 0) << "status " << status;
    EXPECT_TRUE(ReadFile(Path("out.obj")) == Pattern(0, total)) << "the bytes differ";
}

// --- Error numbers ----------------------------------------------------------------

TEST(ErrorCodeFromErrno, MapsTheCommonErrors) {
    const struct {
        int error;
        int code;
    } cases[] = {
        {0, 0},        {ENOENT, 2},   {ENOTDIR, 3},        {EMFILE, 4},   {ENFILE, 4},  {EACCES, 5},
        {EPERM, 5},    {EROFS, 5},    {EISDIR, 5},         {ETXTBSY, 32}, {EPIPE, 109}, {ENOSPC, 112},
        {EDQUOT, 112}, {EILSEQ, 123}, {ENAMETOOLONG, 206}, {EIO, 1117},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorCodeFromErrno(c.error), c.code) << "errno " << c.error;
    }
}

TEST(ErrorCodeFromErrno, NoOtherErrnoPassesAsACodeWithAMeaning) {
    // The only errnos that may come out as one of these codes.
    const std::map<int, std::set<int>> allowed = {
        {2, {ENOENT}},
        {3, {ENOTDIR}},
        {4, {EMFILE, ENFILE}},
        {5, {EACCES, EPERM, EROFS, EISDIR}},
        {32, {ETXTBSY}},
        {102, {}},
        {103, {}},
        {104, {}},
        {105, {}},
        {109, {EPIPE}},
        {112, {ENOSPC, EDQUOT}},
        {123, {EILSEQ}},
        {206, {ENAMETOOLONG}},
    };
    for (int error = 1; error < 300; ++error) {
        const int code = ErrorCodeFromErrno(error);
        const auto meaning = allowed.find(code);
        if (meaning != allowed.end()) {
            EXPECT_EQ(meaning->second.count(error), 1u) << "errno " << error << " came out as " << code;
        }
    }
}

// --- SourceExists ------------------------------------------------------------------

struct ExistsCase {
    const char* name;
    std::string path;  // inside the folder; taken as it is when empty
    bool exists;
};

void PrintTo(const ExistsCase& c, std::ostream* out) { *out << c.name; }

class SourceExistsTest : public FolderTest, public ::testing::WithParamInterface<ExistsCase> {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        WriteFile(Path("star*.obj"), "");
        WriteFile(Path("old.obj"), "v 1 2 3\n");
        fs::last_write_time(Path("old.obj"), fs::file_time_type{});
        fs::create_symlink("file.obj", Path("link.obj"));
        fs::create_symlink("gone.obj", Path("dangling.obj"));
        fs::create_symlink("folder.obj", Path("folderlink.obj"));
    }
};

TEST_P(SourceExistsTest, TakesTheNameLiterally) {
    const ExistsCase& c = GetParam();
    const std::string name = c.path.empty() ? c.path : Path(c.path);
    EXPECT_EQ(SourceExists(name), c.exists);
    EXPECT_EQ(ReadFile(Path("file.obj")), Content300());
}

INSTANTIATE_TEST_SUITE_P(Names,
                         SourceExistsTest,
                         ::testing::Values(ExistsCase{"ExistingFile", "file.obj", true},
                                           ExistsCase{"Folder", "folder.obj", false},
                                           ExistsCase{"EmptyName", "", false},
                                           ExistsCase{"Missing", "missing.obj", false},
                                           ExistsCase{"WildcardMatchesNothing", "fil*.obj", false},
                                           ExistsCase{"QuestionMarkMatchesNothing", "f?le.obj", false},
                                           ExistsCase{"LiteralStarName", "star*.obj", true},
                                           ExistsCase{"AncientTimeStamp", "old.obj", true},
                                           ExistsCase{"LinkToAFile", "link.obj", true},
                                           ExistsCase{"DanglingLink", "dangling.obj", false},
                                           ExistsCase{"LinkToAFolder", "folderlink.obj", false},
                                           ExistsCase{"TrailingSlash", "file.obj/", false},
                                           ExistsCase{"EmbeddedNul", std::string("file.obj\0", 9), false}),
                         [](const ::testing::TestParamInfo<ExistsCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace zivore
