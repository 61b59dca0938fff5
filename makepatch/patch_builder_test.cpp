#include "patch_builder.h"

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "file_names.h"
#include "refusal.h"
#include "temp_folder.h"

// makepatch's own ends of a run, for the library alone: a refusal fails the
// test program with the message.
void refuse(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    fprintf(stderr, "refused: ");
    vfprintf(stderr, format, arguments);
    va_end(arguments);
    fprintf(stderr, "\n");
    exit(3);
}

void stop_if_interrupted() {}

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
// from the old files of its size.
TEST_F(Planning, SixteenThousandFilesTakeLessThanASecond)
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

    // The processor's time, the program's and the system's for it: other
    // work on the machine does not count.
    clock_t start = clock();
    patch_plan* plan = plan_patch(old_files, new_files, false, portable_name_rules);
    double seconds = static_cast<double>(clock() - start) / CLOCKS_PER_SEC;

    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(plan->unchanged, files / 2);
    ASSERT_EQ(plan->count, files / 2);
    for (int i = 0; i < plan->count; ++i) {
        const planned_file& file = plan->files[i];
        ASSERT_EQ(file.change, file_change::rename) << file.name;
        EXPECT_EQ(std::string(file.name).substr(1), std::string(file.source).substr(1));
    }
    free_patch_plan(plan);
    free_folder_list(new_files);
    free_folder_list(old_files);
}
