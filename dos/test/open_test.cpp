// What an open lets through, over a fake DOS: files only, never a character
// device, in every mode and through a reopen; the sharing mode that keeps
// other writers out, for the opens that ask for it alone; "x", which creates
// only where nothing stands; and the standard handles made safe at the start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos_calls.h"
#include "fake_dos.h"
#include "files.h"
#include "rt.h"

namespace {

class Open : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::reset();
        fake::devices.insert("MSCD001");
    }

    // The handles above the five that DOS leaves open, which an open that
    // failed must not keep.
    int extra_handles()
    {
        int open = 0;
        for (uint16_t h = 5; h < 40; ++h)
            open += !fake::handle_name(h).empty();
        return open;
    }
};

const char* const every_mode[] = {"rb", "r+b", "wb", "w+b", "wbx", "w+bx", "w", "r"};

TEST_F(Open, ADeviceIsRefusedInEveryMode)
{
    for (const char* mode : every_mode) {
        rt_errno = 0;
        EXPECT_EQ(rt::open_stream("MSCD001", mode), nullptr) << mode;
        EXPECT_EQ(rt_errno, rt::error_access_denied) << mode;
        EXPECT_EQ(extra_handles(), 0) << mode << ": the device's handle is closed";
    }
    EXPECT_EQ(fake::files.count("MSCD001"), 0u) << "no file of the name is made";
    EXPECT_EQ(fake::device_output, "");
    EXPECT_EQ(fake::calls.read + fake::calls.write, 0) << "nothing read from it or written to it";

    fake::files["GAME.EXE"] = "game";
    dos_stream* s = rt::open_stream("GAME.EXE", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(rt::reopen_stream("MSCD001", "w+b", s), nullptr) << "a reopen refuses it too";
    EXPECT_EQ(extra_handles(), 0);
    EXPECT_EQ(fake::device_output, "");
    EXPECT_EQ(fake::files["GAME.EXE"], "game");
}

TEST_F(Open, TheStatusOfADeviceSaysSo)
{
    fake::files["GAME.EXE"] = "game";
    int32_t size = -1;
    uint8_t attributes = 0xFF;
    ASSERT_EQ(rt::stat_path("MSCD001", &size, &attributes), 0);
    EXPECT_EQ(attributes & (dos::attribute_device | dos::attribute_directory),
              dos::attribute_device);
    ASSERT_EQ(rt::stat_path("GAME.EXE", &size, &attributes), 0);
    EXPECT_EQ(attributes & (dos::attribute_device | dos::attribute_directory), 0);
    EXPECT_EQ(size, 4);
}

TEST_F(Open, OnlyAnOpenThatAsksDeniesWrites)
{
    fake::files["01.PAT"] = "patch";
    fake::files["GAME.EXE"] = "game";
    struct {
        const char* name;
        const char* mode;
        bool deny_writes;
        uint8_t access;
    } cases[] = {
        {"01.PAT", "rb", true, dos::access_read | dos::deny_write},
        {"01.PAT", "rb", false, dos::access_read},
        {"GAME.EXE", "r+b", false, dos::access_read_write},
        {"GAME.EXE", "r+b", true, dos::access_read_write | dos::deny_write},
    };
    for (auto& c : cases) {
        dos_stream* s = rt::open_stream(c.name, c.mode, c.deny_writes);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(fake::last_open_access, c.access) << c.name << " " << c.mode;
        if (!c.deny_writes) {
            // A reopen (the file layer's after a cut) never denies writes.
            fake::last_open_access = 0xFF;
            s = rt::reopen_stream(c.name, c.mode, s);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(fake::last_open_access, c.access) << c.name << " reopened";
        }
        rt::close_stream(s);
    }
}

TEST_F(Open, ExclusiveCreationLeavesWhatStands)
{
    fake::files["OLD.DAT"] = "old";
    for (const char* mode : {"wbx", "w+bx"}) {
        EXPECT_EQ(rt::open_stream("OLD.DAT", mode), nullptr) << mode;
        EXPECT_EQ(rt_errno, 80) << mode << ": file exists";
        EXPECT_EQ(fake::files["OLD.DAT"], "old");
    }
    dos_stream* s = rt::open_stream("NEW.DAT", "w+bx");
    ASSERT_NE(s, nullptr) << "where nothing stands the file is made";
    EXPECT_EQ(rt::write_items(s, "new", 1, 3), 3u);
    rt::seek_stream(s, 0, 0);
    char back[3] = {};
    EXPECT_EQ(rt::read_items(s, back, 1, 3), 3u) << "and may be read back";
    EXPECT_EQ(rt::close_stream(s), 0);
    EXPECT_EQ(fake::files["NEW.DAT"], "new");
    s = rt::open_stream("OLD.DAT", "wb");
    ASSERT_NE(s, nullptr) << "without x an existing file is emptied";
    rt::close_stream(s);
    EXPECT_EQ(fake::files["OLD.DAT"], "");
}

// Each closed standard handle refers to NUL afterwards and no other handle
// stays open, whether DOS gives an open the lowest free handle (the closed
// one itself) or another that must be duplicated onto it.
TEST_F(Open, ClosedStandardHandlesGetTheNullDevice)
{
    struct {
        std::vector<uint16_t> closed;
        uint16_t lowest_handle;
        const char* names;
    } cases[] = {
        {{}, 0, "<stdin> <stdout> <stderr>"},
        {{1}, 0, "<stdin> NUL <stderr>"},
        {{0, 1, 2}, 0, "NUL NUL NUL"},
        {{2}, 5, "<stdin> <stdout> NUL"},
        {{0, 2}, 5, "NUL <stdout> NUL"},
    };
    for (auto& c : cases) {
        SetUp();
        for (uint16_t h : c.closed)
            dos::close_file(h);
        fake::lowest_handle = c.lowest_handle;
        rt::guard_standard_handles();
        std::string names = fake::handle_name(0) + " " + fake::handle_name(1) + " " +
                            fake::handle_name(2);
        EXPECT_EQ(names, c.names) << "opens from handle " << c.lowest_handle;
        EXPECT_EQ(extra_handles(), 0);
        if (c.closed.empty()) {
            EXPECT_EQ(fake::calls.open, 0) << "open handles are left alone";
        }
    }
}

// DOS sizes are 32 bits without a sign; the status and a seek to the end of
// a file of 2 GiB or more must not pass for a small size.
TEST_F(Open, SizesFrom2GiBAreNegative)
{
    struct {
        uint32_t listed;
        int32_t size;
    } cases[] = {{0x7FFFFFFFu, INT32_MAX},
                 {0x80000000u, INT32_MIN},
                 {0xC0000000u, -0x40000000},
                 {0xFFFFFFFFu, -1}};
    for (auto& c : cases) {
        fake::files["BIG.DAT"] = "";
        fake::listed_sizes["BIG.DAT"] = c.listed;
        int32_t size = 0;
        uint8_t attributes = 0;
        ASSERT_EQ(rt::stat_path("BIG.DAT", &size, &attributes), 0);
        EXPECT_EQ(size, c.size) << c.listed;

        dos_stream* s = rt::open_stream("BIG.DAT", "rb");
        ASSERT_NE(s, nullptr);
        int sought = rt::seek_stream(s, 0, 2);
        if (c.size >= 0) {
            EXPECT_EQ(sought, 0);
            EXPECT_EQ(rt::tell_stream(s), c.size);
        } else {
            EXPECT_EQ(sought, -1) << c.listed << ": no position past 2 GiB";
            EXPECT_EQ(rt_errno, rt::error_seek);
            EXPECT_EQ(rt::tell_stream(s), 0) << "the stream stays where it was";
        }
        rt::close_stream(s);
    }
}

}
