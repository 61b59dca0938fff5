// A test fixture whose tests each run in a fresh empty folder of their own,
// with helpers that write and read whole files there.
#ifndef TEMP_FOLDER_H
#define TEMP_FOLDER_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kit_test.XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }
    void TearDown() override
    {
        std::filesystem::current_path(old_cwd_);
        std::filesystem::remove_all(folder_);
    }

    static void put_file(const char* name, const std::string& bytes)
    {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string get_file(const char* name)
    {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool file_exists(const char* name) { return access(name, F_OK) == 0; }

private:
    std::filesystem::path folder_;
    std::filesystem::path old_cwd_;
};

#endif
