// The name rules of file_names.h: which names a patch may give, when two
// names reach one file, what each system can hold, and the suffix tests.
#include "file_names.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

TEST(Names, OnlyNamesInsideTheGameFolderPass)
{
    const char* allowed[] = {"GAME.EXE", "SAVE/SLOT1.DAT", "SAVE\\SLOT1.DAT", "..X", "X..",
                             ". X", "./GAME.EXE", "SAVE/", "A/./B"};
    for (const char* name : allowed)
        EXPECT_EQ(check_filename(name), nullptr) << name;
    const char* refused[] = {"/GAME.EXE", "\\GAME.EXE", "C:GAME.EXE", "GAME.EXE:x", "..",
                             "../X", "..\\X", "A/..", "A\\..", "A/../B", "A\\..\\B",
                             "A/..\\B", "A\\../B", "...", "A/.../B", ".. /X", "... \\X",
                             ". .", "A/.. ", " .."};
    for (const char* name : refused)
        EXPECT_STREQ(check_filename(name), "name leaves the game folder") << name;
}

TEST(Names, DeviceNamesAreRefusedInEveryPart)
{
    const char* devices[] = {"CON", "prn", "Aux", "NUL.TXT", "aux.txt", "COM1", "com9.dat",
                             "LPT1", "Lpt9", "CLOCK$", "clock$.x", "CON .DAT", "NUL.",
                             "SAVE/NUL", "SAVE\\PRN.SAV", "CON/GAME.EXE", "A/lpt3.b.c/B",
                             "CONOUT$", "conin$.txt", "SAVE/CONOUT$"};
    for (const char* name : devices)
        EXPECT_STREQ(check_filename(name), "name of a device") << name;
    const char* files[] = {"CONFIG.SYS", "COM", "COM0", "COM10", "LPT", "NULL", "XCON",
                           "CLOCK", "AUXX.TXT", ".CON", "SAVE/CONS"};
    for (const char* name : files)
        EXPECT_EQ(check_filename(name), nullptr) << name;
}

TEST(Names, ShapeRulesOfEachSystem)
{
    const uint8_t dos = name_rule_dos_characters | name_rule_ascii | name_rule_one_dot;
    const uint8_t windows = name_rule_windows_characters | name_rule_ascii;
    const uint8_t long_names = portable_name_rules & ~(name_rule_one_dot | name_rule_8_3);
    struct Case {
        const char* name;
        uint8_t rules;
        const char* fault; // null: the name passes
    } cases[] = {
        {"GAME.EXE", portable_name_rules, nullptr},
        {"SAVE/SLOT1.DAT", portable_name_rules, nullptr},
        {"A-B_C~1.$$$", portable_name_rules, nullptr},
        {"!#%&'()@.^`{", portable_name_rules, nullptr},
        {"README", portable_name_rules, nullptr},
        {"./GAME.EXE", portable_name_rules, nullptr},
        {"LEVEL1.DAT.BAK", portable_name_rules, "more than one dot"},
        {"A.B.C", dos, "more than one dot"},
        {"A.B.C", windows, nullptr},
        {"A.B.C", long_names, nullptr},
        {"LONGFILENAME.DAT", portable_name_rules, "longer than 8.3"},
        {"N2.CFG~", portable_name_rules, "longer than 8.3"},
        {"LONGFILENAME.DAT", dos, nullptr},
        {"LONGFILENAME.DAT", long_names, nullptr},
        {"SAVE.DIR/A.DAT", portable_name_rules, nullptr},
        {"SAVEGAMES/A.DAT", portable_name_rules, "longer than 8.3"},
        {"[1].DAT", dos, "a character that DOS refuses"},
        {"A;B.DAT", dos, "a character that DOS refuses"},
        {"A=B.DAT", long_names, "a character that DOS refuses"},
        {"A,B.DAT", portable_name_rules, "a character that DOS refuses"},
        {"A+B.DAT", dos, "a character that DOS refuses"},
        {"GAME .EXE", dos, "a character that DOS refuses"},
        {"GAME .EXE", windows, nullptr},
        {"[1].DAT", windows, nullptr},
        {"A?.DAT", windows, "a character that Windows refuses"},
        {"A\"B.DAT", windows, "a character that Windows refuses"},
        {"A\tB", windows, "a character that Windows refuses"},
        {"CAF\xc3\x89.DAT", dos, "not ASCII"},
        {"CAF\xc3\x89.DAT", windows, "not ASCII"},
        {"CAF\xc3\x89.DAT", 0, nullptr},
        {".DS_Store", portable_name_rules, "an empty name before a dot"},
        {".DS_Store", windows, nullptr},
        {"GAME.EXE.", dos, nullptr},
        {"GAME.EXE.", long_names, "a dot or blank at the end"},
        {"SAVE./A", portable_name_rules, "a dot or blank at the end"},
        {"A/B ", long_names, "a dot or blank at the end"},
        {"A B", long_names, "a character that DOS refuses"},
        {"A/B ", windows, nullptr},
    };
    for (const Case& c : cases) {
        const char* fault = check_name_shape(c.name, c.rules);
        if (c.fault == nullptr)
            EXPECT_EQ(fault, nullptr) << c.name << ": " << fault;
        else
            EXPECT_STREQ(fault, c.fault) << c.name;
    }
}

// Whether the keys of two names are equal: they must be exactly when
// names_same_file says that the names reach one file.
bool same_key(const char* first, const char* second, bool short_names)
{
    char first_key[80];
    char second_key[80];
    EXPECT_TRUE(name_key(first, short_names, first_key, sizeof first_key)) << first;
    EXPECT_TRUE(name_key(second, short_names, second_key, sizeof second_key)) << second;
    return strcmp(first_key, second_key) == 0;
}

TEST(Names, SameFileWhereSomeTargetSeesOneFile)
{
    struct Case {
        const char* first;
        const char* second;
        bool same;
    } cases[] = {
        {"GAME.EXE", "GAME.EXE", true},
        {"GAME.EXE", "game.exe", true},
        {"GAME.EXE", "GAME.EXE.", true},
        {"GAME.EXE", "GAME.EXE ", true},
        {"GAME.EXE", "GAME.EXE. .", true},
        {"SAVE/A.SAV", "save\\a.sav", true},
        {"SAVE/A.SAV", "./SAVE//A.SAV", true},
        {"SAVE./A", "SAVE/A", true},
        {"GAME.EXE", "GAME.EX", false},
        {"GAME.EXE", "SAVE/GAME.EXE", false},
        {"SAVE/A", "SAVEA", false},
        {"A B", "AB", false},
    };
    for (const Case& c : cases) {
        for (bool short_names : {false, true}) {
            EXPECT_EQ(names_same_file(c.first, c.second, short_names), c.same)
                << c.first << " / " << c.second;
            EXPECT_EQ(names_same_file(c.second, c.first, short_names), c.same)
                << c.second << " / " << c.first;
            EXPECT_EQ(same_key(c.first, c.second, short_names), c.same)
                << c.first << " / " << c.second;
        }
    }
    // DOS keeps 8 characters before the first dot and 3 behind it.
    Case dos_cases[] = {
        {"LONGNAME1.DAT", "LONGNAME2.DAT", true},
        {"GAME.EXE1", "game.exe2", true},
        {"GAME.EXE", "GAME.EXE2", true},
        {"SAVEGAMES/A1234567X.SAV", "SAVEGAMEZ/a1234567y.savz", true},
        {"LONGNAME.DAT", "LONGNAMX.DAT", false},
        {"GAME.EX", "GAME.EXE", false},
        {"GAME", "GAME.EXE", false},
    };
    for (const Case& c : dos_cases) {
        EXPECT_EQ(names_same_file(c.first, c.second, true), c.same)
            << c.first << " / " << c.second;
        EXPECT_EQ(names_same_file(c.first, c.second, false), std::string(c.first) == c.second)
            << c.first << " / " << c.second;
        EXPECT_EQ(same_key(c.first, c.second, true), c.same) << c.first << " / " << c.second;
    }
    // A key that does not fit is no key; a part longer than a patch's name
    // field is compared in full.
    char small[8];
    EXPECT_FALSE(name_key("LONGNAME.DAT", false, small, sizeof small));
    std::string long_a(100, 'A');
    std::string long_b = long_a + "B";
    EXPECT_FALSE(names_same_file(long_a.c_str(), long_b.c_str(), false));
}

TEST(HasSuffix, AnyCaseAtTheEndOnly)
{
    struct {
        const char* name;
        bool expected;
    } cases[] = {
        {"01.PAT", true},   {"01.pat", true},  {"01.pAt", true},    {"UPDATEPAT", true},
        {"pat", true},      {"PAT", true},     {"PA", false},       {"", false},
        {"01.PAT.BAK", false}, {"PATCH", false}, {"01.PATX", false}, {"01.PA T", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(has_suffix(c.name, "pat"), c.expected) << c.name;
}

TEST(HasSuffix, NamesLongerThanItsBuffersAreJudgedByTheirEnd)
{
    std::string longer = std::string(300, 'x') + ".Pat";
    EXPECT_TRUE(has_suffix(longer.c_str(), "pat"));
    longer += "x";
    EXPECT_FALSE(has_suffix(longer.c_str(), "pat"));
}

TEST(StrToUpper, CopiesUpperCasedWithTerminator)
{
    char out[16];
    memset(out, '#', sizeof out);
    str_to_upper(out, "ab.Pat1");
    EXPECT_STREQ(out, "AB.PAT1");
}

} // namespace
