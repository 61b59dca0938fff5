#include "file_access.h"
#include "file_system.h"

#include "temp_folder.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Each test runs in a fresh empty folder of its own.
class FileAccess : public TempFolderTest {
protected:
    static void put(const char* name, const std::string& bytes) { put_file(name, bytes); }
    static std::string get(const char* name) { return get_file(name); }
};

using FileAccessDeathTest = FileAccess;

TEST_F(FileAccess, StatFileMarksMissingAndEmptyFiles)
{
    put("EMPTY", "");
    put("FULL", "abc");
    file_info* absent = stat_file("ABSENT");
    file_info* empty = stat_file("EMPTY");
    file_info* full = stat_file("FULL");
    EXPECT_EQ(absent->missing, 1);
    EXPECT_EQ(absent->stream, nullptr);
    EXPECT_EQ(recorded_size(absent), 0);
    EXPECT_STREQ(absent->name, "ABSENT");
    EXPECT_EQ(empty->missing, 1);
    EXPECT_EQ(full->missing, 0);
    EXPECT_EQ(recorded_size(full), 3);
    close_file(absent); // never opened: nothing to close
    close_file(empty);
    close_file(full);
}

TEST_F(FileAccess, OpenRefreshesStatusButNotMissing)
{
    put("F", "");
    file_info* file = stat_file("F");
    put("F", "12345");
    open_file(file, "rb");
    EXPECT_EQ(recorded_size(file), 5);
    EXPECT_EQ(file->missing, 1);
    close_file(file);

    file = stat_file("F");
    open_file(file, "w+b");
    EXPECT_EQ(recorded_size(file), 0);
    close_file(file);
}

TEST_F(FileAccess, ShortReadKeepsAvailableBytesAndSetsEndOfFile)
{
    put("F", "abc");
    file_info* file = stat_file("F");
    open_file(file, "rb");
    char buffer[6] = "xxxxx";
    EXPECT_FALSE(read_from_file(file, buffer, 5));
    EXPECT_TRUE(end_of_file(file));
    EXPECT_STREQ(buffer, "abcxx");
    // At the end of the file even a count of 0 passes.
    EXPECT_FALSE(read_from_file(file, buffer, 0));
    close_file(file);
}

TEST_F(FileAccess, FileSizeKeepsThePosition)
{
    put("F", "0123456789");
    file_info* file = stat_file("F");
    open_file(file, "rb");
    char c[2] = {};
    read_from_file(file, c, 1);
    EXPECT_EQ(file_size(file), 10);
    EXPECT_TRUE(read_from_file(file, c, 1));
    EXPECT_EQ(c[0], '1');
    close_file(file);
}

TEST_F(FileAccess, CopyFileMakesAnIdenticalFileAndEndsAtItsEnd)
{
    std::string bytes(70000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    put("SRC", bytes);
    file_info* source = stat_file("SRC");
    file_info* copy = stat_file("DST");
    open_file(source, "rb");
    open_file(copy, "w+b");
    copy_file(source, copy);
    EXPECT_EQ(file_position(copy), 70000);
    close_file(source);
    close_file(copy);
    EXPECT_EQ(get("DST"), bytes);
}

TEST_F(FileAccess, TruncateKeepsThePrefixAndClampsThePosition)
{
    put("F", "0123456789");
    file_info* file = stat_file("F");
    open_file(file, "r+b");
    seek_through_file(file, 8, SEEK_SET);
    truncate_file(file, 10); // to its own size: unchanged
    EXPECT_EQ(file_position(file), 8);
    truncate_file(file, 4);
    EXPECT_EQ(file_position(file), 4);
    EXPECT_EQ(recorded_size(file), 10); // status is not refreshed
    seek_through_file(file, 1, SEEK_SET);
    truncate_file(file, 3);
    EXPECT_EQ(file_position(file), 1);
    close_file(file);
    EXPECT_EQ(get("F"), "012");
}

// A copy larger than its chunk, from an offset, into a destination that is
// longer than the count: the bytes arrive in order and the rest stays.
TEST_F(FileAccess, CopyInChunksKeepsOrderAndTheDestinationsTail)
{
    std::string bytes(3 * 65536 + 17, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 65536);
    put("SRC", bytes);
    put("DST", std::string(200000, 'x'));
    file_info* source = stat_file("SRC");
    file_info* copy = stat_file("DST");
    open_file(source, "rb");
    open_file(copy, "r+b");
    copy_file_n(source, copy, 5, 140000);
    EXPECT_EQ(file_position(source), 140005);
    EXPECT_EQ(file_position(copy), 140000);
    close_file(source);
    close_file(copy);
    EXPECT_EQ(get("DST"), bytes.substr(5, 140000) + std::string(60000, 'x'));
}

// The file is cut where it lies: bytes that the stream had read or written
// before the cut are not seen again past the new end.
TEST_F(FileAccess, TruncateInPlaceForgetsTheCutTail)
{
    std::string bytes(100000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    put("F", bytes);
    file_info* file = stat_file("F");
    open_file(file, "r+b");
    std::string all(bytes.size(), '\0');
    ASSERT_TRUE(read_from_file(file, &all[0], static_cast<int32_t>(all.size())));
    seek_through_file(file, 70000, SEEK_SET);
    write_to_file(file, "!", 1);
    truncate_file(file, 70001);
    EXPECT_EQ(file_position(file), 70001);
    seek_through_file(file, 69990, SEEK_SET);
    char tail[40];
    EXPECT_FALSE(read_from_file(file, tail, sizeof tail));
    EXPECT_TRUE(end_of_file(file));
    EXPECT_EQ(std::string(tail, 11), bytes.substr(69990, 10) + "!");
    EXPECT_EQ(file_size(file), 70001);
    // Writes go on in the same file after the cut.
    seek_through_file(file, 70001, SEEK_SET);
    write_to_file(file, "?", 1);
    close_file(file);
    EXPECT_EQ(get("F"), bytes.substr(0, 70000) + "!?");
}

TEST_F(FileAccess, RenameAndDeleteLeaveTheObjects)
{
    put("OLD", "x");
    file_info* from = stat_file("OLD");
    file_info* to = stat_file("NEW");
    rename_file(from, to);
    EXPECT_STREQ(from->name, "OLD");
    EXPECT_EQ(to->missing, 1);
    EXPECT_EQ(get("NEW"), "x");
    delete_file(to);
    EXPECT_STREQ(to->name, "NEW");
    EXPECT_EQ(access("NEW", F_OK), -1);
    close_file(from);
    close_file(to);
}

// Small reads, writes and seeks go through the layer's window of the file:
// what a caller reads is always what the file holds after its own writes,
// whichever way the next operation reaches the stream.
TEST_F(FileAccess, WrittenBytesAreReadBackAndReachTheFile)
{
    std::string bytes(40000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 251);
    put("F", bytes);
    put("G", "0123456789");
    file_info* file = stat_file("F");
    file_info* other = stat_file("G");
    open_file(file, "r+b");
    open_file(other, "r+b");
    // Writes far apart, and to two files in turn.
    const int32_t offsets[] = {3, 16383, 30000, 39998};
    for (int32_t offset : offsets) {
        seek_through_file(file, offset, SEEK_SET);
        write_to_file(file, "AB", 2);
        seek_through_file(other, 4, SEEK_SET);
        write_to_file(other, "x", 1);
        bytes.replace(static_cast<size_t>(offset), 2, "AB");
    }
    // Read back across the edges of the window and in one read of it all.
    char two[2];
    for (int32_t offset : offsets) {
        seek_through_file(file, offset - 1, SEEK_SET);
        EXPECT_TRUE(read_from_file(file, two, 2));
        EXPECT_EQ(std::string(two, 2), bytes.substr(static_cast<size_t>(offset) - 1, 2));
    }
    std::string all(bytes.size(), '?');
    seek_through_file(file, 0, SEEK_SET);
    EXPECT_TRUE(read_from_file(file, &all[0], static_cast<int32_t>(all.size())));
    EXPECT_EQ(all, bytes);
    // The end-of-file rule holds through the window as through the stream.
    char tail[8] = "-------";
    seek_through_file(file, 39997, SEEK_SET);
    EXPECT_FALSE(read_from_file(file, tail, 5));
    EXPECT_TRUE(end_of_file(file));
    EXPECT_EQ(std::string(tail, 5), bytes.substr(39997) + "--");
    seek_through_file(file, -2, SEEK_CUR);
    EXPECT_FALSE(end_of_file(file));
    EXPECT_EQ(file_position(file), 39998);
    close_file(file);
    close_file(other);
    EXPECT_EQ(get("F"), bytes);
    EXPECT_EQ(get("G"), "0123x56789");
}

// Small transfers move in pieces by the bits of their count: every count up
// to past the largest piece, at an odd place, moves exactly its bytes and
// not one beyond them.
TEST_F(FileAccess, EveryShortCountMovesExactlyItsBytes)
{
    std::string bytes(1024, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 1);
    put("F", bytes);
    file_info* file = stat_file("F");
    open_file(file, "r+b");
    for (int32_t count = 1; count <= 70; ++count) {
        char buffer[80];
        memset(buffer, '#', sizeof buffer);
        seek_through_file(file, 3 + count, SEEK_SET);
        ASSERT_TRUE(read_from_file(file, buffer, count)) << count;
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)),
                  bytes.substr(static_cast<size_t>(3 + count), static_cast<size_t>(count)))
            << count;
        EXPECT_EQ(std::string(buffer + count, sizeof buffer - static_cast<size_t>(count)),
                  std::string(sizeof buffer - static_cast<size_t>(count), '#'))
            << count;
    }
    // Writes of every count, one behind the other, with new bytes each.
    std::string written;
    for (int32_t count = 1; count <= 40; ++count)
        for (int32_t i = 0; i < count; ++i)
            written += static_cast<char>('A' + (count + i) % 26);
    seek_through_file(file, 1, SEEK_SET);
    size_t at = 0;
    for (int32_t count = 1; count <= 40; ++count) {
        write_to_file(file, written.data() + at, count);
        at += static_cast<size_t>(count);
    }
    close_file(file);
    bytes.replace(1, written.size(), written);
    EXPECT_EQ(get("F"), bytes);
}

TEST_F(FileAccess, WholeFileOperationsSeeTheWrittenBytes)
{
    put("F", "0123456789");
    file_info* file = stat_file("F");
    file_info* copy = stat_file("COPY");
    open_file(file, "r+b");
    seek_through_file(file, 2, SEEK_SET);
    write_to_file(file, "ab", 2);
    EXPECT_EQ(file_size(file), 10);
    EXPECT_EQ(file_position(file), 4);
    open_file(copy, "w+b");
    copy_file(file, copy);
    seek_through_file(file, 8, SEEK_SET);
    write_to_file(file, "yz", 2);
    truncate_file(file, 9);
    EXPECT_EQ(file_position(file), 9);
    close_file(copy);
    close_file(file);
    EXPECT_EQ(get("COPY"), "01ab456789");
    EXPECT_EQ(get("F"), "01ab4567y");
}

// A commit leaves the file as another stream sees it, with the bytes that the
// layer and the stream held and the length that a write past the end gave
// it; the file goes on from where it stood.
TEST_F(FileAccess, CommitFileShowsTheWrittenBytesToAnotherStream)
{
    put("F", "0123456789");
    file_info* file = stat_file("F");
    open_file(file, "r+b");
    seek_through_file(file, 2, SEEK_SET);
    write_to_file(file, "ab", 2);
    seek_through_file(file, 9, SEEK_SET);
    write_to_file(file, "XYZ", 3);
    seek_through_file(file, 5, SEEK_SET);
    commit_file(file);
    EXPECT_EQ(get("F"), "01ab45678XYZ");
    EXPECT_EQ(file_position(file), 5);
    char c;
    EXPECT_TRUE(read_from_file(file, &c, 1));
    EXPECT_EQ(c, '5');
    write_to_file(file, "!", 1);
    commit_file(file);
    EXPECT_EQ(get("F"), "01ab45!78XYZ");
    close_file(file);
    commit_folder(".");
}

TEST(ConcatPath, JoinsWithOneSeparator)
{
    struct Case {
        const char* first;
        const char* second;
        const char* joined;
    } cases[] = {
        {".", "GAME.EXE", "./GAME.EXE"},
        {"./", "A", "./A"},
        {"dir\\", "A", "dir\\A"},
        {"", "A", "A"},
        {nullptr, "A", "A"},
        {".", "", "."},
        {".", nullptr, "."},
        {"", "", "untouched"},
        {nullptr, nullptr, "untouched"},
    };
    for (const Case& c : cases) {
        char buffer[64] = "untouched";
        concat_path(buffer, c.first, c.second);
        EXPECT_STREQ(buffer, c.joined) << (c.first ? c.first : "null") << " + "
                                       << (c.second ? c.second : "null");
    }
}

// Every failure ends the program with the name and the message on the first
// line of standard error and exit status -1.
TEST_F(FileAccessDeathTest, FailuresEndTheProgramWithTheirMessage)
{
    put("F", "0123456789");
    put("EMPTY", "");
    EXPECT_EXIT(open_file(stat_file("ABSENT"), "rb"), ::testing::ExitedWithCode(255),
                "^ABSENT: Could not open file\n");
    EXPECT_EXIT(
        {
            file_info* f = stat_file("F");
            open_file(f, "rb");
            char c;
            read_from_file(f, &c, 0);
        },
        ::testing::ExitedWithCode(255), "^F: Could not read from file\n");
    EXPECT_EXIT(
        {
            file_info* f = stat_file("F");
            open_file(f, "r+b");
            write_to_file(f, "", 0);
        },
        ::testing::ExitedWithCode(255), "^F: Could not write to file\n");
    EXPECT_EXIT(
        {
            file_info* f = stat_file("F");
            open_file(f, "rb");
            seek_through_file(f, -1, SEEK_SET);
        },
        ::testing::ExitedWithCode(255), "^F: Could not seek through file\n");
    EXPECT_EXIT(
        {
            file_info* f = stat_file("F");
            open_file(f, "r+b");
            truncate_file(f, 0);
        },
        ::testing::ExitedWithCode(255), "^F: Could not read from file\n");
    EXPECT_EXIT(
        {
            file_info* source = stat_file("EMPTY");
            file_info* copy = stat_file("COPY");
            open_file(source, "rb");
            open_file(copy, "w+b");
            copy_file(source, copy);
        },
        ::testing::ExitedWithCode(255), "^EMPTY: Could not read from file\n");
    EXPECT_EXIT(rename_file(stat_file("ABSENT"), stat_file("X")), ::testing::ExitedWithCode(255),
                "^ABSENT: Could not rename file\n");
    EXPECT_EXIT(delete_file(stat_file("ABSENT")), ::testing::ExitedWithCode(255),
                "^ABSENT: Could not delete file\n");
}

// A commit that the system refuses names the file or folder, and the
// system's reason follows on the second line.
TEST_F(FileAccessDeathTest, RefusedCommitsEndTheProgram)
{
    EXPECT_EXIT(commit_folder("ABSENT"), ::testing::ExitedWithCode(255),
                "^ABSENT: Could not commit folder\nABSENT: No such file or directory\n");
    // Linux commits no pipe: the bytes pass, and the commit itself is
    // refused. The layer opens no pipe, so the stream is made here.
    EXPECT_EXIT(
        {
            int ends[2];
            if (pipe(ends) != 0)
                abort();
            file_info* f = stat_file("PIPE");
            f->stream = fdopen(ends[1], "wb");
            write_to_file(f, "x", 1);
            commit_file(f);
        },
        ::testing::ExitedWithCode(255),
        "^PIPE: Could not commit file\nPIPE: Invalid argument\n");
}

// A failure that ends the program keeps what was written before it.
TEST_F(FileAccessDeathTest, WrittenBytesSurviveAFailure)
{
    put("F", "0123456789");
    EXPECT_EXIT(
        {
            file_info* f = stat_file("F");
            open_file(f, "r+b");
            seek_through_file(f, 3, SEEK_SET);
            write_to_file(f, "XY", 2);
            open_file(stat_file("ABSENT"), "rb");
        },
        ::testing::ExitedWithCode(255), "^ABSENT: Could not open file\n");
    EXPECT_EQ(get("F"), "012XY56789");
}

// A rename that fails leaves an empty file at the new name where it is.
TEST_F(FileAccessDeathTest, AFailedRenameKeepsAnEmptyDestination)
{
    put("EMPTY", "");
    EXPECT_EXIT(rename_file(stat_file("ABSENT"), stat_file("EMPTY")),
                ::testing::ExitedWithCode(255), "^ABSENT: Could not rename file\n");
    EXPECT_TRUE(file_exists("EMPTY"));
}

TEST_F(FileAccessDeathTest, TruncatingBeyondTheEndLeavesTheFileAlone)
{
    put("F", "0123");
    EXPECT_EXIT(
        {
            file_info* f = stat_file("F");
            open_file(f, "r+b");
            truncate_file(f, 9);
        },
        ::testing::ExitedWithCode(255), "^F: Could not read from file\n");
    EXPECT_EQ(get("F"), "0123");
}

// ---- Opens, renames and deletions that follow no link ----------------------

// A guard against a hang: a test that blocks ends the program here.
class NoHang {
public:
    NoHang() { alarm(20); }
    ~NoHang() { alarm(0); }
    NoHang(const NoHang&) = delete;
    NoHang& operator=(const NoHang&) = delete;
};

// True when the open is refused with that errno; a stream it gives is closed.
static bool refused_with(const char* path, const char* mode, int error)
{
    errno = 0;
    FILE* stream = open_stream(path, mode, false);
    if (stream != nullptr) {
        fclose(stream);
        return false;
    }
    return errno == error;
}

static const char* const writing_modes[] = {"r+b", "wb", "w+b", "wbx"};

// What is not a regular file is refused at once, in every mode: a FIFO
// without a writer would otherwise block the open for good.
TEST_F(FileAccess, OnlyRegularFilesOpen)
{
    NoHang guard;
    ASSERT_EQ(mkfifo("PIPE", 0600), 0);
    ASSERT_EQ(mkdir("FOLDER", 0700), 0);
    for (const char* mode : {"rb", "r+b", "wb", "w+b"}) {
        EXPECT_TRUE(refused_with("PIPE", mode, ENXIO)) << mode;
        EXPECT_TRUE(refused_with("FOLDER", mode, EISDIR)) << mode;
    }
    EXPECT_TRUE(refused_with("/dev/null", "rb", ENXIO));
    EXPECT_TRUE(refused_with("PIPE", "wbx", EEXIST));
}

TEST_F(FileAccess, ExclusiveCreationNeedsAFreeName)
{
    put("F", "old");
    EXPECT_TRUE(refused_with("F", "wbx", EEXIST));
    EXPECT_EQ(get("F"), "old");
    FILE* stream = open_stream("NEW", "wbx", false);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(fwrite("new", 3, 1, stream), 1u);
    fclose(stream);
    EXPECT_EQ(get("NEW"), "new");
}

// A change never reaches a file through a symbolic link, last part or
// folder part, dangling or not; a read follows links.
TEST_F(FileAccess, ChangesFollowNoSymbolicLink)
{
    ASSERT_EQ(mkdir("REAL", 0700), 0);
    put("REAL/F", "kept");
    ASSERT_EQ(symlink("REAL", "SUB"), 0);
    ASSERT_EQ(symlink("REAL/F", "LINK"), 0);
    ASSERT_EQ(symlink("REAL/NONE", "DANGLING"), 0);
    for (const char* mode : writing_modes) {
        // An exclusive creation finds the name taken, by the link itself.
        int error = strchr(mode, 'x') != nullptr ? EEXIST : ELOOP;
        EXPECT_TRUE(refused_with("LINK", mode, error)) << mode;
        EXPECT_TRUE(refused_with("DANGLING", mode, error)) << mode;
        EXPECT_TRUE(refused_with("SUB/F", mode, ELOOP)) << mode;
        EXPECT_TRUE(refused_with("SUB/NEW", mode, ELOOP)) << mode;
        EXPECT_TRUE(refused_with("./SUB/./F", mode, ELOOP)) << mode;
    }
    EXPECT_FALSE(remove_path("SUB/F"));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(rename_path("SUB/F", "MOVED"));
    EXPECT_EQ(errno, ELOOP);
    put("MINE", "mine");
    EXPECT_FALSE(rename_path("MINE", "SUB/MINE"));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(get("REAL/F"), "kept");
    EXPECT_FALSE(file_exists("REAL/NONE"));
    EXPECT_FALSE(file_exists("REAL/NEW"));
    EXPECT_FALSE(file_exists("REAL/MINE"));
    EXPECT_FALSE(file_exists("MOVED"));

    for (const char* path : {"LINK", "SUB/F"}) {
        FILE* stream = open_stream(path, "rb", false);
        ASSERT_NE(stream, nullptr) << path;
        char bytes[4];
        EXPECT_EQ(fread(bytes, 4, 1, stream), 1u);
        EXPECT_EQ(std::string(bytes, 4), "kept");
        fclose(stream);
    }

    // The link itself is what a deletion or rename of its name reaches.
    EXPECT_TRUE(rename_path("LINK", "LINK2"));
    EXPECT_TRUE(remove_path("LINK2"));
    EXPECT_EQ(get("REAL/F"), "kept");
    // Folders reached without links, from the current folder or from "/".
    EXPECT_TRUE(rename_path("REAL/F", "./REAL/G"));
    std::string absolute = std::filesystem::current_path().string() + "/REAL/G";
    EXPECT_TRUE(remove_path(absolute.c_str()));
    EXPECT_FALSE(file_exists("REAL/G"));
}

// A file with a second name elsewhere would change there too: a mode that
// writes refuses it before anything of it changes.
TEST_F(FileAccess, FilesOfOtherNamesAreNotWritten)
{
    put("F", "shared");
    ASSERT_EQ(link("F", "OTHER"), 0);
    for (const char* mode : writing_modes)
        EXPECT_TRUE(refused_with("F", mode, strchr(mode, 'x') != nullptr ? EEXIST : EMLINK))
            << mode;
    EXPECT_EQ(get("OTHER"), "shared");
    FILE* stream = open_stream("F", "rb", false);
    ASSERT_NE(stream, nullptr);
    fclose(stream);
}

// A reopen is a new open by name: a link put in the file's place is refused.
TEST_F(FileAccessDeathTest, AReopenFollowsNoLink)
{
    put("F", "0123456789");
    put("ELSEWHERE", "elsewhere");
    EXPECT_EXIT(
        {
            file_info* f = stat_file("F");
            open_file(f, "r+b");
            if (rename("F", "F.OLD") != 0 || symlink("ELSEWHERE", "F") != 0)
                abort();
            truncate_file(f, 4);
        },
        ::testing::ExitedWithCode(255), "^F: Could not reopen file\n");
    EXPECT_EQ(get("ELSEWHERE"), "elsewhere");
    EXPECT_EQ(get("F.OLD"), "0123");
}

// A closed standard descriptor gets the null device, so that no file opened
// later takes its number. (Standard error carries the test's report.)
TEST_F(FileAccessDeathTest, ClosedStandardDescriptorsGetTheNullDevice)
{
    put("F", "file");
    EXPECT_EXIT(
        {
            close(0);
            close(1);
            guard_standard_streams();
            struct stat null_device;
            struct stat in;
            struct stat out;
            FILE* stream = open_stream("F", "r+b", false);
            bool guarded = stat("/dev/null", &null_device) == 0 && fstat(0, &in) == 0 &&
                           fstat(1, &out) == 0 && in.st_rdev == null_device.st_rdev &&
                           out.st_rdev == null_device.st_rdev && stream != nullptr &&
                           fileno(stream) > 2;
            _exit(guarded ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
