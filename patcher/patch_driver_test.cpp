#include "patch_driver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
