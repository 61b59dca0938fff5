// The names of a patch: the names it carries, and its own, must be ones that
// every build of patcher creates as that same file (name_checks.cpp).
#ifndef NAME_CHECKS_H
#define NAME_CHECKS_H

#include <stdint.h>

#include "file_names.h"
#include "folder_walk.h"
#include "patch_builder.h"

// The rules of the names that PATCHER.EXE and the Linux patch tool create
// as the same file: those of Windows (no character that it refuses, and no
// dot or blank at the end, which it drops), ASCII only. What DOS alone
// refuses goes through: a name longer than 8.3, with more than one dot or
// nothing before one, or with a character outside DOS's own, such as a
// blank or [ ] + , ; = inside it.
static const uint8_t long_name_rules =
    name_rule_windows_characters | name_rule_ascii | name_rule_plain_end;

// Refuses PATCH_FILE's own name (its last part, base) unless every build of
// patcher that the rules describe finds it as that file. True when the name
// breaks a rule of DOS names (the rules let it through).
bool check_patch_file_name(const char* patch, const char* base, uint8_t rules);

// Refuses, with the list of them and the reason for each, every name that the
// plan's records carry and that a build of patcher under the rules would not
// create as that same file. True when a name carried breaks a rule of DOS
// names (the rules let it through): the patch is not for DOS.
bool check_carried_names(const patch_plan* plan, uint8_t rules);
// Whether a file record may carry the name: check_carried_names lets it
// through under the rules.
bool name_can_be_carried(const char* name, uint8_t rules);

#endif
