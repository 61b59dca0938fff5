#include "patch_format.h"

#include "temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

std::string bytes_of(const unsigned char* bytes, size_t count)
{
    return std::string(reinterpret_cast<const char*>(bytes), count);
}

TEST(RecordBuilders, NameOfExactly64BytesFillsTheFieldWithoutTerminator)
{
    std::string name64(64, 'a');
    name64[63] = 'Z';
    file_header record = build_file_header(name64.c_str(), nullptr, file_copy, 5);
    EXPECT_EQ(std::string(record.src_filename, 64), name64);
    EXPECT_EQ(std::string(record.dst_filename, 64), std::string(64, '\0'));
    char name[name_field_length + 1];
    get_filename(record.src_filename, name);
    EXPECT_EQ(std::string(name), name64);
}

TEST(RecordBuilders, NameOf65BytesIsReadBackAsItsFirst64)
{
    std::string name65 = std::string(64, 'b') + "X";
    file_header record = build_file_header("", name65.c_str(), file_add, 0);
    char name[name_field_length + 1];
    get_filename(record.dst_filename, name);
    EXPECT_EQ(std::string(name), name65.substr(0, 64));
    get_filename(record.src_filename, name);
    EXPECT_STREQ(name, "");
}

TEST(RecordBuilders, ShortNameIsPaddedWithNuls)
{
    char field[name_field_length];
    memset(field, 'x', sizeof field);
    set_filename(field, "GAME.EXE");
    EXPECT_EQ(std::string(field, 64), std::string("GAME.EXE") + std::string(56, '\0'));
}

// The byte layout is the format: every target reads and writes these bytes.
TEST(RecordBytes, PatchHeaderLayout)
{
    unsigned char bytes[patch_header_length];
    encode_patch_header(build_patch_header(0x01020304), bytes);
    EXPECT_EQ(bytes_of(bytes, 8), std::string("PZ1\0\x04\x03\x02\x01", 8));
    patch_header back = decode_patch_header(bytes);
    EXPECT_EQ(back.size, 0x01020304);
    EXPECT_EQ(back.version, '1');
}

TEST(RecordBytes, FileHeaderLayout)
{
    unsigned char bytes[file_header_length];
    encode_file_header(build_file_header("SRC", "DST", 2, -2), bytes);
    EXPECT_EQ(bytes_of(bytes, 3), "FZ1");
    EXPECT_EQ(bytes_of(bytes + 3, 4), std::string("SRC\0", 4));
    EXPECT_EQ(bytes_of(bytes + 67, 4), std::string("DST\0", 4));
    EXPECT_EQ(bytes[131], 2);
    EXPECT_EQ(bytes_of(bytes + 132, 4), "\xFE\xFF\xFF\xFF");
    file_header back = decode_file_header(bytes);
    EXPECT_EQ(back.type, 2);
    EXPECT_EQ(back.size, -2);
    EXPECT_EQ(std::string(back.dst_filename, 3), "DST");
}

TEST(RecordBytes, DataHeaderLayout)
{
    unsigned char bytes[data_header_length];
    memset(bytes, 0xAA, sizeof bytes);
    encode_data_header(build_data_header(0x7FFFFFFF, 0x10203, 0x1234), bytes);
    EXPECT_EQ(bytes_of(bytes, 16),
              std::string("DZ1\0\xFF\xFF\xFF\x7F\x03\x02\x01\x00\x34\x12\0\0", 16));
    data_header back = decode_data_header(bytes);
    EXPECT_EQ(back.offset, 0x7FFFFFFF);
    EXPECT_EQ(back.size, 0x10203);
    EXPECT_EQ(back.type, 0x1234);
}

TEST(Names, OnlyNamesInsideTheGameFolderPass)
{
    const char* allowed[] = {"GAME.EXE", "SAVE/SLOT1.DAT", "SAVE\\SLOT1.DAT", "..X", "X..",
                             ". X", "./GAME.EXE", "SAVE/", "A/./B"};
    for (const char* name : allowed)
        EXPECT_EQ(check_filename(name), nullptr) << name;
    const char* refused[] = {"/GAME.EXE", "\\GAME.EXE", "C:GAME.EXE", "GAME.EXE:x", "..",
                             "../X", "..\\X", "A/..", "A\\..", "A/../B", "A\\..\\B",
                             "A/..\\B", "A\\../B", "...", "A/.../B", ".. /X", "... \\X",
                             ". .", "A/.. ", " .."};
    for (const char* name : refused)
        EXPECT_STREQ(check_filename(name), "name leaves the game folder") << name;
}

// Each test runs in a fresh folder with a patch file holding one data
// record's bytes (behind a dummy 16 bytes) and a target file.
class Comparisons : public TempFolderTest {
protected:
    void TearDown() override
    {
        if (patch_ != nullptr)
            close_file(patch_);
        if (target_ != nullptr)
            close_file(target_);
        TempFolderTest::TearDown();
    }

    // Opens the patch file positioned just behind a data header.
    void make(const std::string& record_data, const std::string& target)
    {
        put_file("P", std::string(16, 'h') + record_data);
        put_file("T", target);
        patch_ = stat_file("P");
        open_file(patch_, "rb");
        seek_through_file(patch_, 16, SEEK_SET);
        target_ = stat_file("T");
        open_file(target_, "rb");
    }
    long position() const { return file_position(patch_); }

    file_info* patch_ = nullptr;
    file_info* target_ = nullptr;
};

TEST_F(Comparisons, OldBytesOfAReplaceRecord)
{
    make("bcdXYZ", "abcdef");
    EXPECT_TRUE(compare_old_data(patch_, target_, build_data_header(1, 3, data_replace)));
    EXPECT_EQ(position(), 16 + 3); // just behind the old bytes
    seek_through_file(patch_, 16, SEEK_SET);
    EXPECT_FALSE(compare_old_data(patch_, target_, build_data_header(2, 3, data_replace)));
    EXPECT_EQ(position(), 16 + 3);
}

TEST_F(Comparisons, NewBytesOfAReplaceRecordLieBehindTheOldOnes)
{
    make("xyzcde", "abcdef");
    EXPECT_TRUE(compare_new_data(patch_, target_, build_data_header(2, 3, data_replace)));
    EXPECT_EQ(position(), 16 + 6); // the end of the record's data
    seek_through_file(patch_, 16, SEEK_SET);
    EXPECT_FALSE(compare_new_data(patch_, target_, build_data_header(1, 3, data_replace)));
}

TEST_F(Comparisons, NewBytesOfAnAppendRecordFollowTheHeader)
{
    make("ef", "abcdef");
    EXPECT_TRUE(compare_new_data(patch_, target_, build_data_header(4, 2, data_append)));
    EXPECT_EQ(position(), 16 + 2);
}

TEST_F(Comparisons, ATargetTooShortIsNotEqual)
{
    // The bytes that are there match; the missing ones must not count.
    make("ef\0\0", std::string("abcdef", 6));
    EXPECT_FALSE(compare_old_data(patch_, target_, build_data_header(4, 4, data_truncate)));
    seek_through_file(patch_, 16, SEEK_SET);
    EXPECT_FALSE(compare_old_data(patch_, target_, build_data_header(40, 1, data_truncate)));
}

TEST_F(Comparisons, PatchBytesThatCannotAllBeReadAreNotEqual)
{
    // Target and patch agree on the bytes that exist; the patch ends early.
    make("cd", "abcd\0\0");
    EXPECT_FALSE(compare_old_data(patch_, target_, build_data_header(2, 4, data_truncate)));
}

} // namespace
