#include "folder_walk.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <string>

#include "temp_folder.h"

class FolderWalk : public TempFolderTest {};

// A folder shown at a second place by a bind mount, which no link check
// sees: the walk knows it by its identity and reads it once.
struct bind_mount {
    std::string at;
    bool mounted;

    bind_mount(const char* folder, const char* place) : at(place)
    {
        mounted = mount(folder, place, nullptr, MS_BIND, nullptr) == 0;
    }
    ~bind_mount()
    {
        if (mounted)
            umount2(at.c_str(), MNT_DETACH);
    }
};

TEST_F(FolderWalk, AFolderMetTwiceIsRefused)
{
    struct {
        const char* folder;
        const char* place;
        const char* said; // a pattern of the line that names the place
    } cases[] = {
        // The release's own folder inside it, so that each pass finds it again.
        {"old", "old/A/LOOP", "makepatch: old/A/LOOP: the folder old again"},
        // One folder at two places: whichever the walk meets second is named.
        {"old/A", "old/B", "makepatch: old/[AB]: the folder old/[AB] again"},
    };
    for (const auto& c : cases) {
        mkdir("old", 0777);
        mkdir("old/A", 0777);
        mkdir("old/B", 0777);
        mkdir("old/A/LOOP", 0777);
        put_file("old/A/F", "f");
        bind_mount shown(c.folder, c.place);
        if (!shown.mounted)
            GTEST_SKIP() << "a bind mount needs root";
        EXPECT_EXIT(list_folder("old"), ::testing::ExitedWithCode(1),
                    std::string(c.said) + " \\(a mount shows it twice\\); a release holds each "
                                          "folder once\nmakepatch: 1 entry refused")
            << c.place;
    }
}
