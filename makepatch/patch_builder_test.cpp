#include "patch_builder.h"

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_names.h"
#include "patch_format.h"
#include "patch_proof.h"
#include "patch_series.h"
#include "record_walk.h"
#include "refusal.h"
#include "temp_folder.h"

class Planning : public TempFolderTest {};

static std::string numbered(char letter, int number)
{
    char name[16];
    snprintf(name, sizeof name, "%c%05d.DAT", letter, number);
    return name;
}

// Eight bytes of their own for each file.
static std::string content(char letter, int number)
{
    char bytes[16];
    snprintf(bytes, sizeof bytes, "%c%07d", letter, number);
    return std::string(bytes, 8);
}

// Releases of sixteen thousand files of one size, half of them renamed:
// every new name must be told from the old names on DOS, and every new file
// from the old files of its size, each found among thousands of its size
// (how long that takes is the benchmark's to say).
TEST_F(Planning, SixteenThousandFilesOfOneSizeHalfRenamed)
{
    const int files = 16000;
    mkdir("old", 0777);
    mkdir("new", 0777);
    for (int i = 0; i < files; ++i) {
        put_file(("old/" + numbered('F', i)).c_str(), content('F', i));
        put_file(("new/" + numbered(i < files / 2 ? 'F' : 'G', i)).c_str(), content('F', i));
    }
    folder_list* old_files = list_folder("old");
    folder_list* new_files = list_folder("new");

    patch_plan* plan = plan_patch(old_files, new_files, false, portable_name_rules);
    EXPECT_EQ(plan->unchanged, files / 2);
    ASSERT_EQ(plan->count, files / 2);
    for (int i = 0; i < plan->count; ++i) {
        const planned_file& file = plan->files[i];
        ASSERT_EQ(file.change, planned_change::rename) << file.name;
        EXPECT_EQ(std::string(file.name).substr(1), std::string(file.source).substr(1));
    }
    free_patch_plan(plan);
    free_folder_list(new_files);
    free_folder_list(old_files);
}

// Old files that the new release lacks, each with bytes of its own, and new
// files of other bytes and sizes: every old file is renamed onto a new one,
// each new one taken once, and the old files that no new name is left for
// are kept (with keep_removed); each is matched among the free new files
// nearest to it in size.
TEST_F(Planning, EveryFileTheNewReleaseLacksTakesANewName)
{
    const int gone = 1000;
    for (int extra : {0, 200}) {
        std::string old_dir = "old" + std::to_string(extra);
        std::string new_dir = "new" + std::to_string(extra);
        mkdir(old_dir.c_str(), 0777);
        mkdir(new_dir.c_str(), 0777);
        for (int i = 0; i < gone; ++i)
            put_file((old_dir + "/" + numbered('F', i)).c_str(),
                     content('F', i) + std::string(static_cast<size_t>(i % 97), 'f'));
        for (int i = 0; i < gone - extra; ++i)
            put_file((new_dir + "/" + numbered('G', i)).c_str(),
                     content('G', i) + std::string(static_cast<size_t>(i % 89), 'g'));
        folder_list* old_files = list_folder(old_dir.c_str());
        folder_list* new_files = list_folder(new_dir.c_str());

        patch_plan* plan = plan_patch(old_files, new_files, true, portable_name_rules);
        ASSERT_EQ(plan->count, gone);
        EXPECT_EQ(plan->kept, extra);
        std::vector<std::string> sources;
        for (int i = 0; i < plan->count; ++i) {
            const planned_file& file = plan->files[i];
            if (file.change == planned_change::kept)
                continue;
            ASSERT_EQ(file.change, planned_change::rename) << file.name;
            EXPECT_TRUE(file.with_data) << file.name;
            sources.push_back(file.source);
        }
        std::sort(sources.begin(), sources.end());
        EXPECT_EQ(std::unique(sources.begin(), sources.end()), sources.end());
        free_patch_plan(plan);
        free_folder_list(new_files);
        free_folder_list(old_files);
    }
}

// The records of a patch file as the patch tool reads them.
struct read_record_list {
    std::vector<patch_record> records;

    bool on_file(file_header record, int32_t at)
    {
        records.push_back({record_kind::file, at, record, {}});
        return true;
    }
    bool on_data(const data_header& record, int32_t data_at)
    {
        records.push_back({record_kind::data, data_at - data_header_length, {}, record});
        return true;
    }
};

class Records : public TempFolderTest {
protected:
    // Plans and writes the patch between the folders old and new as UP.PAT;
    // its records.
    std::vector<patch_record> build()
    {
        folder_list* old_files = list_folder("old");
        folder_list* new_files = list_folder("new");
        patch_plan* plan = plan_patch(old_files, new_files, false, portable_name_rules);
        file_info* patch = stat_file("UP.PAT");
        open_file(patch, "w+b");
        write_patch(plan, patch);
        close_file(patch);
        free_patch_plan(plan);
        free_folder_list(new_files);
        free_folder_list(old_files);
        patch = stat_file("UP.PAT");
        open_file(patch, "rb");
        read_record_list list;
        walk_records(patch, nullptr, list);
        close_file(patch);
        return list.records;
    }

    void SetUp() override
    {
        TempFolderTest::SetUp();
        mkdir("old", 0777);
        mkdir("new", 0777);
    }
};

static std::string bytes_of(size_t length, unsigned seed)
{
    std::string out(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<char>(seed >> 16);
    }
    return out;
}

// Each file gets the record that costs least: a file equal in both releases
// none, a renamed one a rename, a changed one in place, a new one an add.
TEST_F(Records, EachFileGetsItsCheapestRecord)
{
    std::string game = bytes_of(3000, 1);
    std::string level = bytes_of(2000, 2);
    put_file("old/GAME.EXE", game);
    put_file("new/GAME.EXE", game);
    put_file("old/LEVEL.DAT", level);
    put_file("new/LEVEL2.DAT", level);
    std::string data = bytes_of(500, 3);
    put_file("old/DATA.DAT", data);
    data[100] = static_cast<char>(data[100] ^ 1);
    put_file("new/DATA.DAT", data);
    put_file("new/NEW.TXT", "new file");

    std::vector<patch_record> records = build();
    std::vector<std::string> files;
    for (const patch_record& record : records)
        if (record.kind == record_kind::file) {
            char src[name_field_length + 1];
            char dst[name_field_length + 1];
            get_filename(record.file.src_filename, src);
            get_filename(record.file.dst_filename, dst);
            files.push_back(std::to_string(record.file.type) + " " + src + ">" + dst);
        }
    std::vector<std::string> expected = {"2 LEVEL.DAT>LEVEL2.DAT", "0 DATA.DAT>", "3 >NEW.TXT"};
    EXPECT_EQ(files, expected);
}

// Changed runs closer than the merge gap become one replace record; farther
// apart, two. A run longer than a replace record may hold is split.
TEST_F(Records, RunsMergeAcrossSmallGapsAndSplitAtTheLimit)
{
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, size_t>> changed; // offset, length
        std::vector<std::pair<int32_t, int32_t>> replaces; // offset, size
    } cases[] = {
        {"a gap of 4", {{100, 3}, {107, 2}}, {{100, 9}}},
        {"a gap of 30", {{100, 3}, {133, 2}}, {{100, 3}, {133, 2}}},
        {"40,000 bytes", {{0, 40000}}, {{0, 16000}, {16000, 16000}, {32000, 8000}}},
    };
    for (const Case& c : cases) {
        std::string old_bytes = bytes_of(50000, 7);
        std::string new_bytes = old_bytes;
        for (auto [at, length] : c.changed)
            for (size_t i = at; i < at + length; ++i)
                new_bytes[i] = static_cast<char>(~new_bytes[i]);
        put_file("old/A.DAT", old_bytes);
        put_file("new/A.DAT", new_bytes);
        std::vector<std::pair<int32_t, int32_t>> replaces;
        for (const patch_record& record : build())
            if (record.kind == record_kind::data) {
                EXPECT_EQ(record.data.type, data_replace) << c.what;
                replaces.push_back({record.data.offset, record.data.size});
            }
        EXPECT_EQ(replaces, c.replaces) << c.what;
        remove("UP.PAT");
    }
}

// A patch that passes the check before it is applied and yet does not come
// out as planned: two replace records on one byte, the second comparing what
// the first changed. The proof refuses it on the engine's report.
TEST_F(Records, TheProofRefusesAPatchWhoseApplyReportsAMismatch)
{
    put_file("old/A.DAT", "A-------");
    put_file("new/A.DAT", "B-------");
    folder_list* old_files = list_folder("old");
    folder_list* new_files = list_folder("new");
    patch_plan* plan = plan_patch(old_files, new_files, false, portable_name_rules);

    std::string bytes(patch_header_length, '\0');
    auto put = [&bytes](const unsigned char* from, int32_t count) {
        bytes.append(reinterpret_cast<const char*>(from), static_cast<size_t>(count));
    };
    unsigned char file[file_header_length];
    encode_file_header(build_file_header("A.DAT", nullptr, file_inplace, 8), file);
    put(file, file_header_length);
    for (char second : {'B', 'C'}) {
        unsigned char data[data_header_length];
        encode_data_header(build_data_header(0, 1, data_replace), data);
        put(data, data_header_length);
        unsigned char pair[2] = {'A', static_cast<unsigned char>(second)};
        put(pair, 2);
    }
    unsigned char header[patch_header_length];
    encode_patch_header(build_patch_header(static_cast<int32_t>(bytes.size())), header);
    bytes.replace(0, patch_header_length, reinterpret_cast<const char*>(header),
                  patch_header_length);
    put_file("UP.PAT.tmp", bytes);

    patch_series* series = read_series(nullptr, 0, "UP.PAT");
    EXPECT_EXIT(
        {
            scratch_folder scratch;
            open_scratch(&scratch, "UP.PAT.tmp", "UP.PAT", plan, series);
            prove_patch(&scratch);
        },
        ::testing::ExitedWithCode(1), "applying it reports a mismatch");
    free_series(series);
    free_patch_plan(plan);
    free_folder_list(new_files);
    free_folder_list(old_files);
}

