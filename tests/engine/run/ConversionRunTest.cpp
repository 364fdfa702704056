/*
 * Runs whole conversions through RunConversion and checks the files written, the notices and beeps
 * given and the errors thrown. TempFolder tests use real files in a folder of their own, while
 * FakeRun tests use a file layer held by the fixture that records block sizes and can refuse
 * calls. Both fixtures keep one ConversionState across the runs of a test, so the factor and any
 * record a failed run left open carry over to the next run. Binding a record to another name
 * closes it, and several tests do that before they look at the files.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Errors.h"
#include "FakeFileSystem.h"
#include "FileTestSupport.h"
#include "run/ConversionRun.h"

namespace zivore {
namespace {

namespace fs = std::filesystem;

// Replaces the system's date, so the header text can be compared byte for byte.
constexpr CivilDate kRunDate{2001, 3, 5};
// The header for kRunDate with a factor of 100, so a change to either needs a change here. It is
// 89 bytes long, and the block tests below depend on that length. It ends in CR LF whatever line
// ends the body uses.
const std::string kHeader100 =
    "# Scaled by Polyvance Ruvor by Vek: 5 March 2001 Scale factor =  1.00000000000000E+0002\r\n";

// What a run told the user.
struct Recorder {
    std::vector<std::string> notices;
    std::vector<std::string> names;
    int beeps = 0;
    // Set before a notice is recorded, to look at the files at that moment.
    std::function<void()> atNotice;

    // The callbacks capture this, so the Recorder must outlive them and stay at the same address.
    // Assigning a fresh Recorder{} between runs keeps the address, clears the counts and also
    // drops atNotice.
    RunCallbacks Callbacks() {
        RunCallbacks callbacks;
        callbacks.setDestinationName = [this](const std::string& name) { names.push_back(name); };
        callbacks.showNotice = [this](const std::string& text) {
            if (atNotice) atNotice();
            notices.push_back(text);
        };
        callbacks.beep = [this] { ++beeps; };
        return callbacks;
    }
};

// Gives each test an empty folder and a state whose date is fixed. Run defaults to enlarging by
// 100, which is the factor in kHeader100.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable
        // string, and afterwards it holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "zivore-run-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        state_.today = [] { return kRunDate; };
    }
    void TearDown() override {
        // Records a failed run left open are let go first: Windows removes
        // no file that is open.
        state_.DestFile.BindName("");
        state_.SourceFile.BindName("");
        fs::remove_all(dir_);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    void Run(const std::string& source,
             const std::string& destination,
             const std::string& scale = "100",
             bool enlarge = true,
             bool reduce = false) {
        RunConversion(state_, RunInputs{source, destination, scale, enlarge, reduce}, recorder_.Callbacks());
    }

    fs::path dir_;
    ConversionState state_;
    Recorder recorder_;
};

// ---------------------------------------------------------------------------
// Golden pairs: each fixtures/golden/NAME.obj gives NAME.expected after the header.

class GoldenPairs : public TempFolder, public ::testing::WithParamInterface<std::string> {};

// Compares raw bytes, so line ends and number formatting in the fixture count as well as the
// values.
TEST_P(GoldenPairs, BodyMatchesByteForByte) {
    const fs::path golden = fs::path(ZIVORE_FIXTURES) / "golden";
    const std::string name = GetParam();
    Run((golden / (name + ".obj")).string(), Path("out.obj"));
    EXPECT_EQ(recorder_.notices, std::vector<std::string>{"Conversion Complete"});
    EXPECT_EQ(recorder_.beeps, 1);
    EXPECT_EQ(ReadFile(Path("out.obj")), kHeader100 + ReadFile(golden / (name + ".expected")));
}

// Called when the tests are registered, before one of them runs. Directory order is unspecified,
// so the names are sorted to keep the test order the same on each machine.
std::vector<std::string> GoldenNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(ZIVORE_FIXTURES) / "golden")) {
        if (entry.path().extension() == ".obj") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

INSTANTIATE_TEST_SUITE_P(Fixtures,
                         GoldenPairs,
                         ::testing::ValuesIn(GoldenNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter name and needs the names to differ. Fixtures named a-b
                             // and a.b would both become a_b and clash.
                             std::string name = param.param;
                             for (char& c : name) {
                                 // The cast matters because isalnum is undefined for a negative
                                 // char, which a non-ASCII file name can contain.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// ---------------------------------------------------------------------------
// The header and the factor.

TEST_F(TempFolder, HeaderCarriesDateAndFactorAndEndsInCrLf) {
    WriteFile(Path("in.obj"), "v 1\n");
    // Index 2 is March, as the month names count from zero while kRunDate holds month 3.
    state_.locale.monthNames[2] = "Maerz";
    // Reducing by 100 multiplies by a stored reciprocal that is not exactly 0.01. The trailing 51
    // shows up in both the header and the scaled number, so these digits pin the factor's
    // precision.
    Run(Path("in.obj"), Path("out.obj"), "100", false, true);
    EXPECT_EQ(ReadFile(Path("out.obj")),
              "# Scaled by Polyvance Ruvor by Vek: 5 Maerz 2001 Scale factor =  1.00000000000051E-0002\r\n"
              "v 0.0100000000000051\n");
}

TEST_F(TempFolder, FactorRulesAndTheirOrder) {
    WriteFile(Path("in.obj"), "v 2\n");
    // Both selected: the reciprocal stands.
    Run(Path("in.obj"), Path("out.obj"), "4", true, true);
    // Compared with the function that computes the factor rather than with 0.25, because the
    // stored reciprocal may differ from the exact quotient.
    EXPECT_EQ(state_.Factor, FactorFromReciprocal("4", '.'));
    // Neither selected: the factor keeps its value.
    Run(Path("in.obj"), Path("out.obj"), "100", false, false);
    EXPECT_EQ(state_.Factor, FactorFromReciprocal("4", '.'));
    // Scale 100 was ignored here: 2 times the kept factor of a quarter gives 0.5. The leading CR
    // LF anchors the match to the first body line, right after the header.
    EXPECT_NE(ReadFile(Path("out.obj")).find("\r\nv 0.5\n"), std::string::npos);
    // A scale text that does not parse ends the run first and keeps the factor,
    // even when the source does not exist.
    EXPECT_THROW(Run(Path("missing.obj"), Path("out.obj"), "1,5"), EConvertError);
    EXPECT_THROW(Run(Path("missing.obj"), Path("out.obj"), ""), EConvertError);
    EXPECT_THROW(Run(Path("missing.obj"), Path("out.obj"), "1e39"), EOverflow);
    EXPECT_EQ(state_.Factor, FactorFromReciprocal("4", '.'));
    // Two runs have completed so far. The three that threw gave no notice, not even the one about
    // the missing source, which shows that the scale is parsed before the source is looked for.
    EXPECT_EQ(recorder_.notices.size(), 2u);
    // Reduce with zero makes the factor zero without an error.
    Run(Path("in.obj"), Path("out.obj"), "0", false, true);
    EXPECT_NE(ReadFile(Path("out.obj")).find("\r\nv 0\n"), std::string::npos);
}

TEST_F(TempFolder, TypedScaleFollowsTheLocaleButFilesUseTheFullStop) {
    state_.locale.decimalMark = ',';
    WriteFile(Path("in.obj"), "v 1.5 3\n");
    Run(Path("in.obj"), Path("out.obj"), "2,54");
    // The comma in the typed 2,54 gives the same factor as 2.54 read with a full stop, while 1.5
    // in the file is still read, and the results written, with a full stop.
    EXPECT_EQ(state_.Factor, FactorFromValue("2.54", '.'));
    EXPECT_EQ(ReadFile(Path("out.obj")).substr(kHeader100.size()), "v 3.81000000000131 7.62000000000262\n");
}

// ---------------------------------------------------------------------------
// The checks of the names.

TEST_F(TempFolder, SourceChecksEndTheRunWithANotice) {
    // Existence is tested before the ending, so missing.txt is reported as missing and not as the
    // wrong format. The ending must be .obj or .OBJ: mixed case fails, and so does a file named
    // just obj, which has no dot.
    WriteFile(Path("model.Obj"), "v 1\n");
    WriteFile(Path("model.OBJ.BAK"), "v 1\n");
    WriteFile(Path("obj"), "v 1\n");
    fs::create_directory(Path("folder.obj"));
    const struct {
        std::string source;
        const char* notice;
    } cases[] = {
        {"", "Source File does not exist"},
        {Path("missing.obj"), "Source File does not exist"},
        {Path("missing.txt"), "Source File does not exist"},
        {Path("folder.obj"), "Source File does not exist"},
        {Path("model.Obj"), "Source File is not .obj Format"},
        {Path("model.OBJ.BAK"), "Source File is not .obj Format"},
        {Path("obj"), "Source File is not .obj Format"},
    };
    for (const auto& c : cases) {
        recorder_ = Recorder{};
        // The destination has no ending, so a run that got as far as fixing the name would show up
        // in recorder_.names.
        Run(c.source, Path("dest"), "2");
        EXPECT_EQ(recorder_.notices, std::vector<std::string>{c.notice}) << c.source;
        EXPECT_TRUE(recorder_.names.empty()) << "destination renamed for " << c.source;
        EXPECT_EQ(recorder_.beeps, 0);
        EXPECT_FALSE(fs::exists(Path("dest.obj")));
        // The factor was decided all the same.
        EXPECT_EQ(state_.Factor, FactorFromValue("2", '.'));
    }
}

// Only .obj and .OBJ count as endings that may stay. Any other name gets .obj appended rather than
// its ending replaced, so m.o becomes m.o.obj. The callback is told the name only when it changed.
TEST_F(TempFolder, DestinationNameFixUp) {
    WriteFile(Path("in.OBJ"), "v 1\n");
    const struct {
        std::string given;
        std::string used;
        bool renamed;
    } cases[] = {
        {Path("model"), Path("model.obj"), true},      {Path("model.Obj"), Path("model.Obj.obj"), true},
        {Path("model.OBJ"), Path("model.OBJ"), false}, {Path("model.obj"), Path("model.obj"), false},
        {Path("m.o"), Path("m.o.obj"), true},
    };
    for (const auto& c : cases) {
        recorder_ = Recorder{};
        Run(Path("in.OBJ"), c.given);
        EXPECT_EQ(recorder_.names, c.renamed ? std::vector<std::string>{c.used} : std::vector<std::string>{});
        EXPECT_EQ(ReadFile(c.used), kHeader100 + "v 100\n") << c.used;
    }
}

TEST_F(TempFolder, EmptyDestinationNameBecomesDotObj) {
    WriteFile(Path("in.obj"), "v 1\n");
    const fs::path previous = fs::current_path();
    // An empty name becomes the relative name .obj, so the working folder decides where the file
    // lands. It is switched for this one run and put back before TearDown removes the folder.
    fs::current_path(dir_);
    Run("in.obj", "");
    fs::current_path(previous);
    EXPECT_EQ(recorder_.names, std::vector<std::string>{".obj"});
    EXPECT_EQ(ReadFile(Path(".obj")), kHeader100 + "v 100\n");
}

// ---------------------------------------------------------------------------
// Errors: what stays written, what is announced, and the next run.

// The files of the folder whose names start with a dot: temporary files.
std::vector<std::string> HiddenFiles(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.') names.push_back(name);
    }
    return names;
}

// Number text is gathered from digits, signs, points and the letter e. In "red" the r is therefore
// copied as plain text, the e starts a number, and the d ends it, which leaves 'e' as the text
// that fails. In "v 2 -" the end of the file ends the number. 1e37 parses, but times 100 it goes
// out of range.
TEST_F(TempFolder, BadNumberEndsTheRunAndTheDestinationKeepsWhatItHeld) {
    const struct {
        const char* source;
        const char* written;  // body in a destination written in place, once its record is closed
        const char* message;
    } cases[] = {
        {"v 1 2\nv 1 red\n", "v 100 200\nv 100 r", "'e' is not a valid floating point value"},
        {"f 1\nv 1.2.3 4\n", "f 1\nv ", "'1.2.3' is not a valid floating point value"},
        {"v 1-2\n", "v ", "'1-2' is not a valid floating point value"},
        {"v 2 -", "v 200 ", "'-' is not a valid floating point value"},
        {"v 1e37 1\n", "v ", "Floating point overflow"},
    };
    // A new destination, an existing one, and one with a second name, which
    // is written in place so that both names see the same bytes.
    enum class Destination { Absent, Existing, HardLinked };
    for (const Destination kind : {Destination::Absent, Destination::Existing, Destination::HardLinked}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.source);
            // Both names are removed first, so that each case starts from the kind of destination
            // it names and not from the leftovers of the case before.
            fs::remove(Path("out.obj"));
            fs::remove(Path("other-name.obj"));
            if (kind != Destination::Absent) WriteFile(Path("out.obj"), "the previous result\n");
            if (kind == Destination::HardLinked) fs::create_hard_link(Path("out.obj"), Path("other-name.obj"));
            WriteFile(Path("in.obj"), c.source);
            recorder_ = Recorder{};
            try {
                Run(Path("in.obj"), Path("out.obj"));
                // Reached only when no error came, as ADD_FAILURE records the failure and lets the
                // loop go on to the next case.
                ADD_FAILURE() << c.source << " converted";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), c.message);
            }
            EXPECT_TRUE(recorder_.notices.empty());
            EXPECT_EQ(recorder_.beeps, 0);
            // The failed run left both records open; binding them again closes them.
            state_.DestFile.BindName("");
            state_.SourceFile.BindName("");
            switch (kind) {
            case Destination::Absent:
                // The output went to a temporary file that is dropped when the record closes, so a
                // failed run leaves no new destination behind.
                EXPECT_FALSE(fs::exists(Path("out.obj")));
                break;
            case Destination::Existing:
                EXPECT_EQ(ReadFile(Path("out.obj")), "the previous result\n");
                break;
            case Destination::HardLinked:
                // Writing in place has already replaced the old content, so what remains is the
                // header and the body up to the bad number.
                EXPECT_EQ(ReadFile(Path("out.obj")), kHeader100 + c.written);
                EXPECT_EQ(ReadFile(Path("other-name.obj")), kHeader100 + c.written);
                break;
            }
            EXPECT_EQ(HiddenFiles(dir_), std::vector<std::string>{});
            EXPECT_EQ(ReadFile(Path("in.obj")), c.source);
        }
    }
}

TEST_F(TempFolder, AFailedRunsTemporaryFileIsThereOnlyUntilTheRecordsAreBoundAgain) {
    WriteFile(Path("in.obj"), "v 1\nv red\n");
    WriteFile(Path("out.obj"), "kept");
    EXPECT_THROW(Run(Path("in.obj"), Path("out.obj")), EConvertError);
    const std::vector<std::string> hidden = HiddenFiles(dir_);
    ASSERT_EQ(hidden.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // name is left open.
    EXPECT_EQ(hidden[0].rfind(".out.obj.zivore-", 0), 0u) << hidden[0];
#ifdef _WIN32
    // Windows holds the destination unshared (and the source unshared for
    // writing) until the records let them go.
    EXPECT_EQ(ReadFile(Path("out.obj")), "");
#else
    EXPECT_EQ(ReadFile(Path("out.obj")), "kept");
#endif
    // A second source name is used because the failed run still holds in.obj, which Windows would
    // not let the test rewrite. The run that follows binds both records again, and that removes
    // the old temporary file.
    WriteFile(Path("in2.obj"), "v 2\n");
    Run(Path("in2.obj"), Path("out.obj"));
    EXPECT_EQ(ReadFile(Path("out.obj")), kHeader100 + "v 200\n");
    EXPECT_EQ(HiddenFiles(dir_), std::vector<std::string>{});
}

TEST_F(TempFolder, ASecondRunOnTheSameNamesAfterAFailureWorks) {
    WriteFile(Path("in.obj"), "v 1 e\n");
    EXPECT_THROW(Run(Path("in.obj"), Path("out.obj")), EConvertError);
    // The error leaves the record in writing mode, so the next run has to cope with a record that
    // was never closed.
    EXPECT_EQ(state_.DestFile.Mode(), RecordMode::Writing);
    WriteFile(Path("in2.obj"), "v 3\n");
    Run(Path("in2.obj"), Path("out.obj"));
    EXPECT_EQ(ReadFile(Path("out.obj")), kHeader100 + "v 300\n");
    // And the same source again, while nothing holds it any more.
    EXPECT_THROW(Run(Path("in.obj"), Path("out.obj")), EConvertError);
    // Repeats the call while the failure just above still has both records open on these same
    // names.
    EXPECT_THROW(Run(Path("in.obj"), Path("out.obj")), EConvertError);
}

// The source is recognised through another spelling of its path, a hard link, a symbolic link, and
// a name that equals it only once .obj is appended. The refusal must come before the destination
// is emptied, or the source would be lost.
TEST_F(TempFolder, DestinationThatIsTheSourceFailsAndKeepsTheSource) {
    const std::string content = "v 1 2 3\nf 1 2 3\n";
    WriteFile(Path("model.obj"), content);
    fs::create_hard_link(Path("model.obj"), Path("hard.obj"));
    std::vector<std::string> destinations = {Path("model.obj"), (dir_ / "." / "model.obj").string(), Path("hard.obj"),
                                             Path("model")};
#ifndef _WIN32
    // Symbolic links need a privilege on Windows.
    fs::create_symlink(Path("model.obj"), Path("soft.obj"));
    destinations.push_back(Path("soft.obj"));
#endif
    for (const std::string& dest : destinations) {
        try {
            Run(Path("model.obj"), dest);
            ADD_FAILURE() << dest << " was accepted";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Code(), 32) << dest;
            EXPECT_EQ(e.Message(), "I/O error 32");
        }
        EXPECT_EQ(ReadFile(Path("model.obj")), content) << dest;
    }
}

// Codes 3 and 5 have messages of their own, whereas codes such as 32 and 112 appear as "I/O error"
// with the number.
TEST_F(TempFolder, OpenFailuresOfTheDestination) {
    WriteFile(Path("in.obj"), "v 1\n");
    fs::create_directory(Path("folder.obj"));
    const struct {
        std::string dest;
        int code;
        const char* message;
    } cases[] = {
        {Path("no/such/folder/out.obj"), 3, "Invalid filename"},
        {Path("folder.obj"), 5, "File access denied"},
    };
    for (const auto& c : cases) {
        try {
            Run(Path("in.obj"), c.dest);
            ADD_FAILURE() << c.dest;
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Code(), c.code);
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

#ifndef _WIN32
TEST_F(TempFolder, FullDiskDeviceFailsOnTheFirstWrite) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
    // A character device gets every put at once, so the header's first piece fails.
    fs::create_symlink("/dev/full", Path("full.obj"));
    WriteFile(Path("in.obj"), "v 1\n");
    try {
        Run(Path("in.obj"), Path("full.obj"));
        ADD_FAILURE() << "wrote to /dev/full";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Code(), 112);
    }
    EXPECT_TRUE(recorder_.notices.empty());
}
#endif

// The fake file layer counts and refuses system calls.
class FakeRun : public ::testing::Test {
protected:
    FakeRun() : state_(files_) {
        state_.today = [] { return kRunDate; };
    }
    void Run() { RunConversion(state_, RunInputs{"in.obj", "out.obj", "100", true, false}, recorder_.Callbacks()); }

    // Must stay declared before state_: members are initialised in declaration order, and the
    // constructor passes files_ to state_.
    FakeFileSystem files_;
    ConversionState state_;
    Recorder recorder_;
};

TEST_F(FakeRun, FilesAreClosedBeforeTheSuccessNotice) {
    files_.AddFile("in.obj", "v 1 2 3\n");
    std::string atNotice;
    // A starting value that cannot pass for the expected 0, so the check also proves that the hook
    // ran.
    std::size_t handlesAtNotice = 99;
    recorder_.atNotice = [&] {
        atNotice = files_.Content("out.obj");
        handlesAtNotice = files_.OpenHandles();
    };
    Run();
    EXPECT_EQ(atNotice, kHeader100 + "v 100 200 300\n");
    EXPECT_EQ(handlesAtNotice, 0u);
}

TEST_F(FakeRun, FailedFinalWriteIsAnErrorAndNoSuccessFollows) {
    files_.AddFile("in.obj", "v 1 2 3\n");
    // Leaves 10 bytes free beside the source. The output is 89 header bytes plus 14 of body, 103
    // in all and less than one block, so nothing is written until the file is closed and the error
    // arises there.
    files_.SetCapacity(files_.Content("in.obj").size() + 10);
    try {
        Run();
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Code(), 112);
        EXPECT_EQ(e.Message(), "I/O error 112");
    }
    EXPECT_TRUE(recorder_.notices.empty());
    EXPECT_EQ(recorder_.beeps, 0);
    EXPECT_EQ(files_.Content("in.obj"), "v 1 2 3\n");
}

TEST_F(FakeRun, FullDiskInTheBodyKeepsTheEarlierBlocks) {
    std::string source;
    for (int i = 0; i < 100; ++i) source += "f 1 2 3\n";  // 800 bytes, copied as they are
    files_.AddFile("in.obj", source);
    // Room for exactly three blocks beside the source. The output would be 889 bytes, so the
    // fourth block is refused and the first 384 bytes stay.
    files_.SetCapacity(source.size() + 3 * 128);
    EXPECT_THROW(Run(), EInOutError);
    EXPECT_EQ(files_.Content("out.obj"), (kHeader100 + source).substr(0, 3 * 128));
}

TEST_F(FakeRun, RefusedReadEndsTheRun) {
    files_.AddFile("in.obj", std::string(300, 'x'));
    // Refuses the second read with code 5, so the run gets just the first 128 of the 300 bytes.
    files_.RefuseRead(2, 5);
    try {
        Run();
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Code(), 5);
        EXPECT_EQ(e.Message(), "File access denied");
    }
    // Closing the record writes out what is still buffered. Header and body come to 217 bytes, of
    // which one block of 128 is already written and 89 are waiting.
    state_.DestFile.BindName("x");
    EXPECT_EQ(files_.Content("out.obj"), kHeader100 + std::string(128, 'x'));
}

TEST_F(FakeRun, ReadsAndWritesInBlocksOf128) {
    files_.AddFile("in.obj", std::string(300, 'a'));
    Run();
    // The final read of 0 bytes is how the end of the file is noticed.
    EXPECT_EQ(files_.Reads(), (std::vector<std::size_t>{128, 128, 44, 0}));
    const std::size_t total = kHeader100.size() + 300;
    // 89 + 300 = 389 bytes make three full blocks and a last one of 5. A header length that made
    // the total a multiple of 128 would leave a remainder of 0 and change what to expect here.
    std::vector<std::size_t> writes(total / 128, 128);
    writes.push_back(total % 128);
    EXPECT_EQ(files_.Writes(), writes);
}

TEST_F(FakeRun, ColumnCountOverflowIsAnError) {
    // Lowers the limit so that a short line can reach it. The first line's 9 characters fit and
    // the count starts again on the next line, where the tenth character, a space, is still copied
    // and the eleventh, the 5, overflows.
    state_.columnLimit = 10;
    files_.AddFile("in.obj", "v 1 2 3 4\nv 1 2 3 4 5\n");  // 9 then 11 characters before the line end
    try {
        Run();
        ADD_FAILURE() << "no error";
    } catch (const EIntOverflow& e) {
        EXPECT_EQ(e.Message(), "Integer overflow");
    }
    state_.DestFile.BindName("x");
    // The fourth number of a v line is copied unscaled, so 4 stays 4. The 121 bytes fit in one
    // block and reach the file only through the BindName above.
    EXPECT_EQ(files_.Content("out.obj"), kHeader100 + "v 100 200 300 4\nv 100 200 300 4 ");
}

// Asking for more characters than there are gives the whole string, so the ending check can be
// used on names shorter than four characters.
TEST(LastChars, Table) {
    EXPECT_EQ(LastChars(4, "model.obj"), ".obj");
    EXPECT_EQ(LastChars(4, "obj"), "obj");
    EXPECT_EQ(LastChars(4, ""), "");
    EXPECT_EQ(LastChars(0, "abc"), "");
    EXPECT_EQ(LastChars(255, "abc"), "abc");
}

}  // namespace
}  // namespace zivore
