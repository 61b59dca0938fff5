// Cutting a file where it lies, the free space of a drive and the commit of a
// file, over a fake DOS.
#include <gtest/gtest.h>

#include <string>

#include "disk.h"
#include "fake_dos.h"
#include "rt.h"

namespace {

class Disk : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }

    std::string read(dos_stream* s, size_t count)
    {
        std::string out(count, '\0');
        out.resize(rt::read_stream(s, rt::near_ref(&out[0]), count));
        return out;
    }
};

// The stream's buffer held the whole file and a written byte: the byte
// reaches the file before the cut, and nothing of the buffer past the new end
// is read back afterwards.
TEST_F(Disk, CutKeepsThePrefixAndForgetsTheBuffer)
{
    fake::files["GAME.DAT"] = "0123456789";
    dos_stream* s = rt::open_stream("GAME.DAT", "r+b");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(read(s, 8), "01234567");
    rt::seek_stream(s, 1, 0);
    rt::write_stream(s, rt::near_ref("x"), 1);
    ASSERT_EQ(rt::cut_stream(s, 6), 0);
    EXPECT_EQ(fake::files["GAME.DAT"], "0x2345");
    EXPECT_EQ(rt::tell_stream(s), 2) << "the position stays";
    rt::seek_stream(s, 4, 0);
    EXPECT_EQ(read(s, 4), "45");
    EXPECT_TRUE(s->flags & rt::at_eof);

    // A write after the cut goes where the stream stands.
    rt::seek_stream(s, 6, 0);
    rt::write_stream(s, rt::near_ref("yz"), 2);
    EXPECT_EQ(rt::close_stream(s), 0);
    EXPECT_EQ(fake::files["GAME.DAT"], "0x2345yz");
}

TEST_F(Disk, CutNeedsAStreamOpenForWriting)
{
    fake::files["GAME.DAT"] = "0123456789";
    dos_stream* s = rt::open_stream("GAME.DAT", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(rt::cut_stream(s, 3), -1);
    EXPECT_EQ(rt_errno, rt::error_access_denied);
    EXPECT_EQ(fake::files["GAME.DAT"], "0123456789");
    rt::close_stream(s);
}

TEST_F(Disk, FreeSpaceOfTheCurrentOrANamedDrive)
{
    fake::disk.sectors_per_cluster = 64;
    fake::disk.bytes_per_sector = 512;
    fake::disk.free_clusters = 65535;
    uint32_t clusters = 0, bytes = 0;
    ASSERT_EQ(rt::disk_free("./GAME.DAT", &clusters, &bytes), 0);
    EXPECT_EQ(fake::disk.last_drive, 0);
    EXPECT_EQ(clusters, 65535u);
    EXPECT_EQ(bytes, 32768u);
    ASSERT_EQ(rt::disk_free("c:\\GAME", &clusters, &bytes), 0);
    EXPECT_EQ(fake::disk.last_drive, 3);
    EXPECT_EQ(rt::disk_free("E:", &clusters, &bytes), -1);
    EXPECT_EQ(rt_errno, 15);
}

// The commit asks DOS for the stream's own handle, and only after the bytes
// that the stream held written are in the file; the stream goes on where it
// stood.
TEST_F(Disk, CommitWritesTheHeldBytesThenCommitsTheHandle)
{
    fake::files["GAME.DAT"] = "0123456789";
    fake::files["OTHER.DAT"] = "abc";
    dos_stream* other = rt::open_stream("OTHER.DAT", "r+b");
    dos_stream* s = rt::open_stream("GAME.DAT", "r+b");
    ASSERT_NE(other, nullptr);
    ASSERT_NE(s, nullptr);
    rt::seek_stream(s, 8, 0);
    rt::write_stream(s, rt::near_ref("xyz"), 3);
    ASSERT_EQ(fake::files["GAME.DAT"], "0123456789") << "the bytes wait in the buffer";
    ASSERT_EQ(rt::flush_and_commit(s), 0);
    ASSERT_EQ(fake::commits.size(), 1u);
    EXPECT_EQ(fake::commits[0].handle, s->handle);
    EXPECT_NE(fake::commits[0].handle, other->handle);
    EXPECT_EQ(fake::commits[0].content, "01234567xyz");
    EXPECT_EQ(rt::tell_stream(s), 11);
    rt::write_stream(s, rt::near_ref("!"), 1);
    EXPECT_EQ(rt::close_stream(s), 0);
    EXPECT_EQ(fake::files["GAME.DAT"], "01234567xyz!");
    rt::close_stream(other);
}

// A commit that DOS refuses (function 0x68 is unknown before DOS 3.30), or
// whose held bytes cannot be written, is reported with the DOS code; in the
// second case DOS is not asked at all.
TEST_F(Disk, RefusedCommitsAreReported)
{
    fake::files["GAME.DAT"] = "0123456789";
    dos_stream* s = rt::open_stream("GAME.DAT", "r+b");
    ASSERT_NE(s, nullptr);
    rt::write_stream(s, rt::near_ref("a"), 1);
    fake::fail_next_commit = 1;
    EXPECT_EQ(rt::flush_and_commit(s), -1);
    EXPECT_EQ(rt_errno, 1);
    EXPECT_EQ(fake::files["GAME.DAT"], "a123456789") << "the flush came first";

    rt::write_stream(s, rt::near_ref("b"), 1);
    fake::fail_next_write = rt::error_disk_full;
    EXPECT_EQ(rt::flush_and_commit(s), -1);
    EXPECT_EQ(rt_errno, rt::error_disk_full);
    EXPECT_TRUE(fake::commits.empty());
    rt::close_stream(s);
}

}
