/*
 * Lists a temporary folder of two files through three spellings of its path, and expects the one
 * matching entry under its bare name each time.
 */
#include "folder_listing.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

// Each entry is opened through the folder and shows its bare name, however
// the folder's path ends.
TEST(FolderListing, EntriesShowTheirBareNames)
{
    char folder[] = "/tmp/listingXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    for (const char* name : {"A.PAT", "NOTES.TXT"}) {
        FILE* f = fopen((std::string(folder) + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("x", f);
        fclose(f);
    }
    for (const std::string& form : {std::string(folder), std::string(folder) + "/",
                                     std::string(folder) + "/."}) {
        file_info* dir = stat_file(form.c_str());
        // The suffix in lower case must still match A.PAT.
        dirlist* list = list_dir(dir, "pat");
        // Closed before the entries are looked at, so they must not lean on the folder's object.
        close_file(dir);
        ASSERT_EQ(list->count, 1) << form;
        EXPECT_STREQ(list->entries[0]->name, "A.PAT") << form;
        EXPECT_EQ(list->entries[0]->kind, kind_regular) << form;
        free_dirlist(list);
    }
    // rmdir removes an empty folder only, so the files go first.
    for (const char* name : {"A.PAT", "NOTES.TXT"})
        unlink((std::string(folder) + "/" + name).c_str());
    rmdir(folder);
}
