// Paths, stat, rename, remove, directory streams and perror's texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_dos.h"
#include "files.h"
#include "rt.h"

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
};

TEST_F(Files, PathsTakeDosSeparatorsAndFit)
{
    char path[rt::dos_path_size];
    ASSERT_TRUE(rt::to_dos_path(path, "./SUB/GAME.DAT"));
    EXPECT_STREQ(path, ".\\SUB\\GAME.DAT");
    // 128 characters take 129 bytes with the closing zero, one more than a DOS path may have.
    EXPECT_FALSE(rt::to_dos_path(path, std::string(128, 'A').c_str()));
    EXPECT_EQ(rt_errno, rt::error_path_not_found);
    EXPECT_FALSE(rt::to_dos_path(path, ""));

    struct {
        // A separator is added only where none stands. "C:" gets none either, since "C:\*.*" would
        // list the root and not the drive's current directory.
        const char* directory;
        const char* pattern;
    } cases[] = {{".", ".\\*.*"}, {"SUB/", "SUB\\*.*"}, {"C:", "C:*.*"}, {"A\\B", "A\\B\\*.*"}};
    for (auto& c : cases) {
        ASSERT_TRUE(rt::directory_pattern(path, c.directory));
        EXPECT_STREQ(path, c.pattern);
    }
    // 124 characters and "\*.*" make 128, too long again once the zero is added.
    EXPECT_FALSE(rt::directory_pattern(path, std::string(124, 'A').c_str()));
}

TEST_F(Files, StatGivesTheSizeOrFails)
{
    fake::files["SUB\\PLAYER"] = std::string(1234, 'p');
    // Starting values that a successful call must replace: 0xFF has the directory bit set, so
    // attributes left unwritten would fail the check below.
    int32_t size = -1;
    uint8_t attributes = 0xFF;
    ASSERT_EQ(rt::stat_path("SUB/PLAYER", &size, &attributes), 0);
    EXPECT_EQ(size, 1234);
    EXPECT_EQ(attributes & dos::attribute_directory, 0);
    EXPECT_EQ(rt::stat_path("NOFILE", &size, &attributes), -1);
    EXPECT_EQ(rt_errno, rt::error_file_not_found);
    fake::files["*"] = "";
    EXPECT_EQ(rt::stat_path("*", &size, &attributes), -1) << "a wildcard names no file";
}

TEST_F(Files, RenameAndRemove)
{
    fake::files["OLD.DAT"] = "x";
    EXPECT_EQ(rt::rename_entry("OLD.DAT", "NEW.DAT"), 0);
    EXPECT_EQ(fake::files.count("OLD.DAT"), 0u);
    EXPECT_EQ(fake::files["NEW.DAT"], "x");
    // The first rename took OLD.DAT away, so the source is now missing.
    EXPECT_EQ(rt::rename_entry("OLD.DAT", "X"), -1);
    EXPECT_EQ(rt_errno, rt::error_file_not_found);
    EXPECT_EQ(rt::remove_entry("NEW.DAT"), 0);
    EXPECT_EQ(rt::remove_entry("NEW.DAT"), -1);
}

TEST_F(Files, DirectoryStreamsListEveryEntryOnce)
{
    // None of these names is in files, so the fake reports them all as directories; the test
    // compares just names and order.
    fake::directory_names = {"GAME.EXE", "01.PAT", "SUB"};
    rt::directory d;
    ASSERT_TRUE(rt::open_directory(&d, "."));
    EXPECT_EQ(fake::last_pattern, ".\\*.*");
    std::vector<std::string> names;
    while (const char* name = rt::read_directory(&d))
        names.push_back(name);
    EXPECT_EQ(names, fake::directory_names);
    EXPECT_EQ(rt::read_directory(&d), nullptr) << "the end stays the end";

    // find_first now answers 18, which open_directory must take as an empty listing and not as a
    // failure.
    fake::directory_names.clear();
    ASSERT_TRUE(rt::open_directory(&d, ".")) << "an empty directory opens";
    EXPECT_EQ(rt::read_directory(&d), nullptr);
}

TEST_F(Files, PerrorShowsDosTexts)
{
    rt_errno = rt::error_file_not_found;
    rt::print_error("PLAYER");
    rt_errno = rt::error_access_denied;
    // With an empty prefix the colon and the blank go too.
    rt::print_error("");
    rt::flush_stream(rt_stderr);
    EXPECT_EQ(fake::files["<stderr>"], "PLAYER: File not found\r\nAccess denied\r\n");
    EXPECT_STREQ(rt::error_text(0), "No error");
    EXPECT_STREQ(rt::error_text(250), "Unknown error");
}

}

namespace {

// Blanks and tabs part words. Quotes keep blanks inside a word and join with the text around them,
// so x"y z"w is one word, and a bare pair gives an empty one. The carriage return that DOS puts
// after a command tail ends the line.
TEST(CommandLine, WordsQuotesAndTheEnd)
{
    struct {
        const char* tail;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {" -d\r", {"-d"}},
        {"\t--gen-defaults  extra ", {"--gen-defaults", "extra"}},
        {"a \"two words\" b", {"a", "two words", "b"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\"", {""}},
        {"one\rnot seen", {"one"}},
    };
    for (auto& c : cases) {
        char line[64];
        // split_arguments takes writable text, so each literal is copied first.
        strcpy(line, c.tail);
        char* words[8];
        // The limit is one less than the array, which leaves a slot for the null pointer after the
        // last word.
        int count = rt::split_arguments(line, words, 7);
        std::vector<std::string> got(words, words + count);
        EXPECT_EQ(got, c.words) << c.tail;
        EXPECT_EQ(words[count], nullptr);
    }
    char many[] = "1 2 3 4 5";
    char* words[4];
    // Five words and a limit of 3: the rest are dropped, and the null still lands in words[3].
    EXPECT_EQ(rt::split_arguments(many, words, 3), 3) << "no more words than room";
    EXPECT_EQ(words[3], nullptr);
}

}
