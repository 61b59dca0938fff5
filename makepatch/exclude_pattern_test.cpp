/*
 * Runs pairs of pattern and name through matches_pattern and compares each answer with the one its
 * row expects. The rows depend neither on each other nor on files on disk, so a rule of the
 * matching is pinned by adding a row, best with a name that just misses beside one that matches.
 */
#include "exclude_pattern.h"

#include <gtest/gtest.h>

TEST(ExcludePattern, MatchesTheWholeNameOnePartAtATime)
{
    // A doubled backslash in a row is a single one in the pattern. The bracket rows fix where a
    // class ends: in "[[]1].DAT" the class is "[[]" and holds just "[", which leaves "1].DAT" to
    // match as it stands.
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {".DS_Store", ".ds_store", true},
        {"N2.CFG~", "n2.cfg~", true},
        {"*.BAK", "LEVEL1.DAT.BAK", true},
        {"*.BAK", "MAPS/M1.BAK", false},    // "*" stops at "/"
        {"*/*.BAK", "MAPS/M1.BAK", true},
        {"*/*.BAK", "MAPS/DEEP/M1.BAK", false},
        {"MAPS/*", "MAPS/M1", true},
        {"MAPS/*", "MAPS", false},
        {"MAPS", "MAPS/M1", false},         // a folder's content: leave_out_of_releases
        {"*", "", true},
        {"*", "A/B", false},
        {"a*b*c", "AXXBYYC", true},
        {"a*b*c", "AXXBYY", false},
        {"*X*/B", "AXA/B", true},
        {"*X*/B", "AXA/C/B", false},
        {"M?P", "MAP", true},
        {"M?P", "M/P", false},
        {"M?P", "MP", false},
        {"[A-C]1.DAT", "b1.dat", true},
        {"[a-c]1.DAT", "D1.DAT", false},
        {"[!A-C]1.DAT", "D1.DAT", true},
        {"[^A-C]1.DAT", "A1.DAT", false},
        {"[]]", "]", true},
        {"[[]1].DAT", "[1].DAT", true},
        {"[AB", "[AB", true},               // no "]": a "[" like any other
        {"[/]", "/", false},
        {"MAPS\\M1", "MAPS/M1", true},      // as Windows writes it
        {"GAME.EXE", "GAME.EX", false},
        {"GAME.EX", "GAME.EXE", false},
        // "**/": any number of whole parts, none too.
        {"**/.DS_Store", ".DS_Store", true},
        {"**/.DS_Store", "MAPS/SUB/.ds_store", true},
        {"**/.DS_Store", "MAPS/X.DS_Store", false},
        {"**/.DS_Store", "MAPS/.DS_Store/X", false}, // a folder's content: leave_out_of_releases
        {"**\\*.BAK", "A/B/C.BAK", true},
        {"MAPS/**/M1", "MAPS/M1", true},
        {"MAPS/**/M1", "MAPS/A/B/M1", true},
        {"MAPS/**/M1", "XMAPS/A/M1", false},
        {"MAPS/**/M1", "MAPS/A/M2", false},
        {"**/**/M1", "M1", true},
        {"**/A/**/B", "X/A/Y/A/Z/B", true},
        {"**/A/*/B", "A/X/Y/B", false},
        {"*/**/B", "B", false},                // "*" takes one part
        {"*/**/B", "X/Y/B", true},
        {"M**/B", "MX/B", true},               // "**" inside a part: a "*"
        {"M**/B", "MX/Y/B", false},
    };
    // A row that fails is reported with its pattern and name and the loop goes on, so one run
    // shows each failing row.
    for (const Case& c : cases)
        EXPECT_EQ(matches_pattern(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}
