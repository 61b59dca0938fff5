#include "patch_format.h"

#include "check_sum.h"
#include "record_bytes.h"
#include "record_walk.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// The count is given because the records hold NUL bytes: a string made from the pointer alone
// would end at the first of them.
std::string bytes_of(const unsigned char* bytes, size_t count)
{
    return std::string(reinterpret_cast<const char*>(bytes), count);
}

TEST(RecordBuilders, NameOfExactly64BytesFillsTheFieldWithoutTerminator)
{
    std::string name64(64, 'a');
    // A last byte unlike the others shows that byte 64 itself is kept, not just some 64 bytes.
    name64[63] = 'Z';
    file_header record = build_file_header(name64.c_str(), nullptr, file_copy, 5);
    EXPECT_EQ(std::string(record.src_filename, 64), name64);
    EXPECT_EQ(std::string(record.dst_filename, 64), std::string(64, '\0'));
    // One byte more than the field, since a full field has no terminator and get_filename has to
    // add one.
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
    // The buffer still holds the 64 characters of the name before, so an empty result shows that
    // get_filename ends the string even for an empty field.
    get_filename(record.src_filename, name);
    EXPECT_STREQ(name, "");
}

TEST(RecordBuilders, ShortNameIsPaddedWithNuls)
{
    char field[name_field_length];
    // Filled with a visible byte first, so that any byte that set_filename leaves unwritten fails
    // the comparison: 8 name bytes and 56 NULs make up the 64.
    memset(field, 'x', sizeof field);
    set_filename(field, "GAME.EXE");
    EXPECT_EQ(std::string(field, 64), std::string("GAME.EXE") + std::string(56, '\0'));
}

// The byte layout is the format: every target reads and writes these bytes.
TEST(RecordBytes, PatchHeaderLayout)
{
    unsigned char bytes[patch_header_length];
    encode_patch_header(build_patch_header(0x01020304), bytes);
    // Numbers are stored lowest byte first, so 0x01020304 becomes 04 03 02 01. The length 8 is
    // needed because the literal has a NUL inside.
    EXPECT_EQ(bytes_of(bytes, 8), std::string("PZ1\0\x04\x03\x02\x01", 8));
    patch_header back = decode_patch_header(bytes);
    EXPECT_EQ(back.size, 0x01020304);
    EXPECT_EQ(back.version, '1');
}

TEST(RecordBytes, FileHeaderLayout)
{
    unsigned char bytes[file_header_length];
    // The fields follow each other without gaps: 3 bytes of mark, two names of 64 at 3 and 67, the
    // type at 131 and the size at 132, which makes 136 bytes.
    encode_file_header(build_file_header("SRC", "DST", 2, -2), bytes);
    EXPECT_EQ(bytes_of(bytes, 3), "FZ1");
    EXPECT_EQ(bytes_of(bytes + 3, 4), std::string("SRC\0", 4));
    EXPECT_EQ(bytes_of(bytes + 67, 4), std::string("DST\0", 4));
    EXPECT_EQ(bytes[131], 2);
    // The size is signed: -2 is stored as FE FF FF FF and must come back as -2.
    EXPECT_EQ(bytes_of(bytes + 132, 4), "\xFE\xFF\xFF\xFF");
    file_header back = decode_file_header(bytes);
    EXPECT_EQ(back.type, 2);
    EXPECT_EQ(back.size, -2);
    EXPECT_EQ(std::string(back.dst_filename, 3), "DST");
}

TEST(RecordBytes, DataHeaderLayout)
{
    unsigned char bytes[data_header_length];
    // Bytes 3, 14 and 15 belong to no field but must be written as zero; the 0xAA filling shows it
    // if the encoder skips them.
    memset(bytes, 0xAA, sizeof bytes);
    encode_data_header(build_data_header(0x7FFFFFFF, 0x10203, 0x1234), bytes);
    EXPECT_EQ(bytes_of(bytes, 16),
              std::string("DZ1\0\xFF\xFF\xFF\x7F\x03\x02\x01\x00\x34\x12\0\0", 16));
    data_header back = decode_data_header(bytes);
    EXPECT_EQ(back.offset, 0x7FFFFFFF);
    EXPECT_EQ(back.size, 0x10203);
    EXPECT_EQ(back.type, 0x1234);
}

// The patch check is zip's CRC-32 whatever the lengths and the pieces it is
// taken in: "123456789" gives its published value, and random bytes give a
// bit-by-bit computation's.
TEST(PatchCheck, IsZipsCrc32InAnyPieces)
{
    const unsigned char digits[] = "123456789";
    // The count 9 leaves out the literal's terminator, which is the tenth byte of the array.
    EXPECT_EQ(crc_finish(crc_update(crc_start, digits, 9)), 0xCBF43926u);
    unsigned char bytes[41];
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    uint32_t seed = 7;
    for (unsigned char& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<unsigned char>(seed >> 16);
    }
    // Starts at 0, where the state must stay as it was, and ends at 41, the whole array.
    for (int32_t count = 0; count <= 41; ++count) {
        uint32_t slow = crc_start;
        for (int32_t i = 0; i < count; ++i) {
            slow ^= bytes[i];
            // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
            // polynomial is mixed in only when the bit shifted out was set.
            for (int bit = 0; bit < 8; ++bit)
                slow = (slow >> 1) ^ (0xEDB88320u & (0u - (slow & 1u)));
        }
        // Both sides are running states: crc_finish is applied to neither, so the slow loop leaves
        // it out too.
        EXPECT_EQ(crc_update(crc_start, bytes, count), slow) << count;
        // An uneven split: 41 bytes are taken as 13 and 28, and counts below 3 make the first
        // piece empty.
        int32_t half = count / 3;
        EXPECT_EQ(crc_update(crc_update(crc_start, bytes, half), bytes + half, count - half), slow)
            << count;
    }
}

// Each test runs in a fresh folder with a patch file holding one data
// record's bytes (behind a dummy 16 bytes) and a target file. The patch file
// is left at its end: the comparisons read at the offset they are given.
class Comparisons : public TempFolderTest {
protected:
    // The files are closed before the base class does its own teardown. A pointer is still null if
    // make did not get as far as setting it.
    void TearDown() override
    {
        if (patch_ != nullptr)
            close_file(patch_);
        if (target_ != nullptr)
            close_file(target_);
        TempFolderTest::TearDown();
    }

    // Called once in a test, before any comparison. The 16 filler bytes put the record's data at
    // offset 16, the position that old_equal and new_equal pass on.
    void make(const std::string& record_data, const std::string& target)
    {
        put_file("P", std::string(16, 'h') + record_data);
        put_file("T", target);
        patch_ = stat_file("P");
        open_file(patch_, "rb");
        seek_through_file(patch_, 0, SEEK_END);
        target_ = stat_file("T");
        open_file(target_, "rb");
    }
    bool old_equal(int32_t offset, int32_t size, uint16_t type)
    {
        return compare_data(patch_, target_, build_data_header(offset, size, type), 16,
                            data_bytes::old_bytes);
    }
    // Passes the same data position as old_equal: finding the new bytes within the record is the
    // work of compare_data.
    bool new_equal(int32_t offset, int32_t size, uint16_t type)
    {
        return compare_data(patch_, target_, build_data_header(offset, size, type), 16,
                            data_bytes::new_bytes);
    }

    file_info* patch_ = nullptr;
    file_info* target_ = nullptr;
};

TEST_F(Comparisons, OldBytesOfAReplaceRecord)
{
    make("bcdXYZ", "abcdef");
    // Bytes 1 to 3 of the target are "bcd", the first half of the record's data; from offset 2
    // they are "cde".
    EXPECT_TRUE(old_equal(1, 3, data_replace));
    EXPECT_FALSE(old_equal(2, 3, data_replace));
}

TEST_F(Comparisons, NewBytesOfAReplaceRecordLieBehindTheOldOnes)
{
    make("xyzcde", "abcdef");
    EXPECT_TRUE(new_equal(2, 3, data_replace));
    EXPECT_FALSE(new_equal(1, 3, data_replace));
    // The target has "cde" here, which is the new half; the old half is "xyz", so the two must not
    // be mixed up.
    EXPECT_FALSE(old_equal(2, 3, data_replace));
}

TEST_F(Comparisons, NewBytesOfAnAppendRecordFollowTheHeader)
{
    make("ef", "abcdef");
    EXPECT_TRUE(new_equal(4, 2, data_append));
}

TEST_F(Comparisons, ATargetTooShortIsNotEqual)
{
    // The bytes that are there match; the missing ones must not count.
    make("ef\0\0", std::string("abcdef", 6));
    EXPECT_FALSE(old_equal(4, 4, data_truncate));
    // Offset 40 lies wholly behind the six bytes of the target.
    EXPECT_FALSE(old_equal(40, 1, data_truncate));
}

TEST_F(Comparisons, PatchBytesThatCannotAllBeReadAreNotEqual)
{
    // Target and patch agree on the bytes that exist; the patch ends early.
    make("cd", "abcd\0\0");
    EXPECT_FALSE(old_equal(2, 4, data_truncate));
}

// The walk finds every record by itself, whatever a handler does with the
// position of the patch file.
class Walk : public TempFolderTest {};

// Writes down each record that the walk hands over and moves the file position in between. It
// serves one walk only, as stop_after is used up by counting.
struct wandering_handler {
    file_info* patch;
    std::string seen;
    int stop_after; // records to accept before the walk is ended; -1: all

    bool next(const std::string& what, int32_t at)
    {
        seen += what + "@" + std::to_string(at) + " ";
        // Anywhere but where the next record starts.
        seek_through_file(patch, (at * 7) % 5, SEEK_SET);
        // The record that ends the walk is noted as well: with 1, the first call leaves 0 and goes
        // on, the second leaves -1 and stops, so two are seen. Testing for a negative value first
        // keeps -1 from being counted down.
        return stop_after < 0 || --stop_after >= 0;
    }
    bool on_file(file_header record, int32_t at)
    {
        return next(std::string("file") + static_cast<char>('0' + record.type), at);
    }
    // Unlike on_file, this gets the position of the data behind the header, not that of the
    // record.
    bool on_data(const data_header& record, int32_t data_at)
    {
        return next("data" + std::to_string(record.type) + ":" + std::to_string(record.size),
                    data_at);
    }
};

TEST_F(Walk, MovesFromRecordToRecordByTheirLengths)
{
    std::string bytes(patch_header_length, 'p');
    auto add_file = [&](uint8_t type) {
        unsigned char record[file_header_length];
        encode_file_header(build_file_header("A", "B", type, 9), record);
        bytes += bytes_of(record, sizeof record);
    };
    auto add_data = [&](uint16_t type, int32_t size, int32_t data_bytes) {
        unsigned char record[data_header_length];
        encode_data_header(build_data_header(0, size, type), record);
        bytes += bytes_of(record, sizeof record) + std::string(data_bytes, 'd');
    };
    add_file(file_inplace);    // at 8
    add_data(data_replace, 3, 6);  // at 144, data at 160
    add_data(data_append, 5, 5);   // at 166, data at 182
    add_file(file_copy);           // at 187
    add_data(data_truncate, 2, 2); // at 323, data at 339
    bytes += "x";                  // a stray byte at the end
    put_file("P", bytes);
    file_info* patch = stat_file("P");
    open_file(patch, "rb");

    wandering_handler all = {patch, "", -1};
    walk_records(patch, nullptr, all);
    EXPECT_EQ(all.seen, "file0@8 data0:3@160 data1:5@182 file1@187 data2:2@339 ");

    // A handler that ends the walk: nothing more is read.
    wandering_handler two = {patch, "", 1};
    walk_records(patch, nullptr, two);
    EXPECT_EQ(two.seen, "file0@8 data0:3@160 ");
    close_file(patch);
}

} // namespace
