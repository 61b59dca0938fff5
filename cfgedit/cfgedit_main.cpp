// cfgedit: edits the game's options in "N2.CFG" through a menu, or with
// "--gen-defaults" writes the default options without asking.
#include <string.h>

#include "cfg_menu.h"
#include "cfg_record.h"
#include "file_system.h"

int main(int argc, char** argv)
{
    guard_standard_streams();
    bool defaults_mode = argc >= 2 && strcmp(argv[1], "--gen-defaults") == 0;
    file_info* file = stat_file("N2.CFG");
    n2cfg options = get_n2cfg(file, defaults_mode);
    if (defaults_mode) {
        save_n2cfg(file, options);
    } else {
        for (bool done = false; !done;) {
            switch (menu(options)) {
            case answer_save:
                save_n2cfg(file, options);
                done = true;
                break;
            case answer_frame_limiter:
                options.frame_limiter = !options.frame_limiter;
                break;
            case answer_autosave:
                options.autosave = !options.autosave;
                break;
            case answer_quit:
                done = true;
                break;
            default:
                break; // anything else shows the menu again
            }
        }
    }
    close_file(file);
    return 0;
}
