/*
 * Checks the record first in memory and then through real files. The tests in memory fill a record
 * with a marker byte, so that a write to the wrong place shows. The file tests take a file object
 * with stat_file, load or save through it, and close it before looking at the file again. Refusals
 * and failed saves end the process, so they run as death tests.
 */
#include "cfg_record.h"

#include "temp_folder.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using bytes = std::string;

bytes record_bytes(const cfg_data& data)
{
    // The length is given because records hold zero bytes, at which a plain C string would end.
    return bytes(reinterpret_cast<const char*>(data.status), sizeof data.status);
}

cfg_data filled(unsigned char value)
{
    cfg_data data;
    memset(data.status, value, sizeof data.status);
    return data;
}

TEST(CfgRecord, DefaultsFillBytesZeroToFiveOnly)
{
    // 0xEE is not among the defaults, so bytes 6 and 7 show whether they were left alone.
    cfg_data data = filled(0xEE);
    set_defaults(&data);
    EXPECT_EQ(record_bytes(data), bytes("\x00\x00\x01\x02\x00\x00\xEE\xEE", 8));
}

TEST(CfgRecord, StatusBytesReadAsZeroTo255AndStoreTheLowBits)
{
    // Negative values wrap as well: -256 & 0xFF is 0 and -1 & 0xFF is 255.
    struct { int value; int stored; } cases[] = {
        {0, 0}, {7, 7}, {255, 255}, {256, 0}, {0x1FF, 255}, {-1, 255}, {-256, 0},
    };
    for (const auto& c : cases) {
        cfg_data data = filled(0xAA);
        set_status(&data, 3, c.value);
        EXPECT_EQ(get_status(&data, 3), c.stored) << c.value;
        EXPECT_EQ(record_bytes(data), bytes("\xAA\xAA\xAA", 3) + char(c.stored)
                                          + bytes(4, '\xAA')) << c.value;
    }
}

TEST(CfgRecord, FlagIsSetOnlyWhenItsByteIsExactlyOne)
{
    // 2 and 255 are the cases that a plain test for non-zero would get wrong.
    struct { int byte; bool set; } cases[] = {{0, false}, {1, true}, {2, false}, {255, false}};
    for (const auto& c : cases) {
        cfg_data data = filled(0);
        set_status(&data, 7, c.byte);
        EXPECT_EQ(get_status_bool(&data, 7), c.set) << c.byte;
    }
    cfg_data data = filled(0xAA);
    set_status_bool(&data, 0, true);
    set_status_bool(&data, 7, false);
    EXPECT_EQ(record_bytes(data), bytes("\x01") + bytes(6, '\xAA') + bytes(1, '\0'));
}

TEST(CfgRecord, IndexOutOfBoundsIsReportedAndTouchesNothing)
{
    // The record between guard bytes: nothing around it may change.
    struct {
        unsigned char before[16];
        cfg_data data;
        unsigned char after[16];
    } area;
    // With 0x01 everywhere, a stray read at -1, 8 or 9 would give 1 or true instead of 0 or false,
    // and the two writes below store 0x55 and 0, which would stand out against it.
    memset(&area, 0x01, sizeof area);
    const int indices[] = {-1, 8, 9, 1000, -1000, INT_MIN, INT_MAX};
    for (int index : indices) {
        // Captured anew for each index, because each of the four calls below must print its own
        // message.
        testing::internal::CaptureStdout();
        EXPECT_EQ(get_status(&area.data, index), 0) << index;
        EXPECT_FALSE(get_status_bool(&area.data, index)) << index;
        set_status(&area.data, index, 0x55);
        set_status_bool(&area.data, index, false);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Index out of bounds\nIndex out of bounds\n"
                  "Index out of bounds\nIndex out of bounds\n") << index;
    }
    unsigned char expected[sizeof area];
    memset(expected, 0x01, sizeof expected);
    EXPECT_EQ(memcmp(&area, expected, sizeof area), 0);
}

// Tests of the file operations run in a fresh empty folder each.
class CfgFile : public TempFolderTest {
protected:
    static void put(const bytes& content) { put_file("N2.CFG", content); }
    static bool exists() { return file_exists("N2.CFG"); }
    static bytes get() { return get_file("N2.CFG"); }
};

using CfgFileDeathTest = CfgFile;

TEST_F(CfgFile, ReadingOverlaysTheFileBytesOnTheRecord)
{
    // The file's bytes go in from byte 0: the 2-byte file changes bytes 0 and 1, after which the
    // defaults 01 02 00 00 and the 0xEE filling show through.
    struct { bytes content; bytes record; } cases[] = {
        {bytes(""), bytes("\x00\x00\x01\x02\x00\x00\xEE\xEE", 8)},
        {bytes("\x05", 1), bytes("\x05\x00\x01\x02\x00\x00\xEE\xEE", 8)},
        {bytes("\x00\x01", 2), bytes("\x00\x01\x01\x02\x00\x00\xEE\xEE", 8)},
        {bytes("\x07\x06\x05\x04\x03\x02\x01", 7), bytes("\x07\x06\x05\x04\x03\x02\x01\xEE", 8)},
        {bytes("\x09\x01\x01\x80\x07\x08\x09\x0A", 8),
         bytes("\x09\x01\x01\x80\x07\x08\x09\x0A", 8)},
    };
    for (const auto& c : cases) {
        put(c.content);
        file_info* file = stat_file("N2.CFG");
        cfg_data data = filled(0xEE);
        set_defaults(&data);
        get_cfg_data(file, &data);
        EXPECT_EQ(record_bytes(data), c.record) << c.content.size();
        // The stream stays open for the save; an empty file is not opened.
        EXPECT_EQ(file->stream != nullptr, !c.content.empty()) << c.content.size();
        close_file(file);
        EXPECT_EQ(get(), c.content);
    }
}

TEST_F(CfgFile, ReadingAMissingFileKeepsTheRecordAndCreatesNothing)
{
    file_info* file = stat_file("N2.CFG");
    cfg_data data = filled(0x33);
    get_cfg_data(file, &data);
    EXPECT_EQ(record_bytes(data), bytes(8, '\x33'));
    EXPECT_EQ(file->stream, nullptr);
    close_file(file);
    EXPECT_FALSE(exists());
}

TEST_F(CfgFileDeathTest, AFileOfMoreThanEightBytesIsRefused)
{
    put(bytes(9, '\x01'));
    file_info* file = stat_file("N2.CFG");
    cfg_data data = filled(0);
    // The statement runs in a child process, so the object here is still unopened and has to be
    // closed as usual.
    EXPECT_EXIT(get_cfg_data(file, &data), ::testing::ExitedWithCode(255),
                "^N2.CFG: Invalid file size\n");
    close_file(file);
    EXPECT_EQ(get(), bytes(9, '\x01'));
}

TEST_F(CfgFile, SavingWritesExactlyTheEightBytes)
{
    const cfg_data data = {{0, 1, 0, 7, 0, 0, 0, 0}};
    const bytes written("\x00\x01\x00\x07\x00\x00\x00\x00", 8);

    // Missing: created, and the object no longer counts as missing.
    file_info* file = stat_file("N2.CFG");
    // Takes the missing branch of save_cfg_data; the two saves further down take the reopening
    // branch and the plain opening one.
    save_cfg_data(file, &data);
    EXPECT_EQ(file->missing, 0);
    close_file(file);
    EXPECT_EQ(get(), written);

    // Read first: the reading stream is reopened for writing.
    put(bytes("\x00\x00\x01", 3));
    file = stat_file("N2.CFG");
    cfg_data read = filled(0);
    get_cfg_data(file, &read);
    save_cfg_data(file, &data);
    close_file(file);
    EXPECT_EQ(get(), written);

    // Never read: a longer file is replaced, not overlaid.
    put(bytes(20, '\x7F'));
    file = stat_file("N2.CFG");
    save_cfg_data(file, &data);
    close_file(file);
    // An overlay would have left 12 bytes of 0x7F behind the record.
    EXPECT_EQ(get(), written);
}

TEST_F(CfgFileDeathTest, ASaveThatCannotCreateTheFileEndsTheProgram)
{
    // A link into a folder that does not exist: missing, and not creatable.
    ASSERT_EQ(symlink("absent/N2.CFG", "N2.CFG"), 0);
    file_info* file = stat_file("N2.CFG");
    ASSERT_EQ(file->missing, 1);
    // Loading a missing file opens nothing and returns the defaults, so the expected message comes
    // from the save.
    EXPECT_EXIT(save_n2cfg(file, get_n2cfg(file, false)), ::testing::ExitedWithCode(255),
                "^N2.CFG: Could not open file\n");
    close_file(file);
}

TEST_F(CfgFile, OptionsAreDecodedFromTheFileOrTheDefaults)
{
    // Byte 3 is 0xC8, which must come back as 200 and not as a negative char; byte 2 is 0 and
    // overrides the default of 1.
    put(bytes("\x00\x01\x00\xC8", 4));
    file_info* file = stat_file("N2.CFG");
    n2cfg options = get_n2cfg(file, false);
    EXPECT_EQ(options.status3, 200);
    EXPECT_TRUE(options.autosave);
    EXPECT_FALSE(options.frame_limiter);
    close_file(file);

    // Defaults only: even a file that would be refused is not looked at.
    put(bytes(30, '\x01'));
    file = stat_file("N2.CFG");
    options = get_n2cfg(file, true);
    // These come from the defaults 00 00 01 02; the file's bytes would have given 1, true and
    // true.
    EXPECT_EQ(options.status3, 2);
    EXPECT_FALSE(options.autosave);
    EXPECT_TRUE(options.frame_limiter);
    EXPECT_EQ(file->stream, nullptr);
    close_file(file);
}

TEST_F(CfgFile, OptionsAreEncodedWithFixedBytesAroundThem)
{
    struct { n2cfg options; bytes written; } cases[] = {
        {{2, false, true}, bytes("\x00\x00\x01\x02\x00\x00\x00\x00", 8)},
        {{7, true, false}, bytes("\x00\x01\x00\x07\x00\x00\x00\x00", 8)},
        {{0x1FF, true, true}, bytes("\x00\x01\x01\xFF\x00\x00\x00\x00", 8)},
        {{0, false, false}, bytes(8, '\0')},
    };
    for (const auto& c : cases) {
        // Filled with 0xFF so that a byte the save did not write would show.
        put(bytes("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
        file_info* file = stat_file("N2.CFG");
        // Loading first leaves the stream open, so the save goes through reopen_file.
        n2cfg read = get_n2cfg(file, false);
        EXPECT_EQ(read.status3, 255);
        save_n2cfg(file, c.options);
        close_file(file);
        EXPECT_EQ(get(), c.written) << c.options.status3;
    }
}

} // namespace
