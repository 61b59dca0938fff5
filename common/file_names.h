// The names that a patch gives files: which ones leave the game folder or
// name a device, which ones belong to the patch tool, when two reach one file,
// and which ones a system can hold at all. The patch tool refuses a patch by
// these rules, and makepatch refuses to write one that breaks them.
#ifndef FILE_NAMES_H
#define FILE_NAMES_H

#include <stddef.h>
#include <stdint.h>

// The longest name a patch can give: a file record holds 64 bytes of it.
static const int name_field_length = 64;

// The intent file of the patch tool (intent_file.h), and the name it is
// written under before it is renamed. No patch may name either.
static const char intent_name[] = "PATCHER.RUN";
static const char intent_draft_name[] = "PATCHER.TMP";

// The reason why a name taken from a file record may not be used, or null:
// it leaves the game folder, or one of its parts names a device.
const char* check_filename(const char* name);
// The reason why a name is the patch tool's own, or null: it reaches the
// intent file or its draft, or it is a name at the top of the folder that
// the survey would read as a patch file (ending in "pat").
const char* check_reserved_name(const char* name);
// True when two names reach the same file: parts compared without regard to
// case, trailing dots and blanks dropped, empty and "." parts passed over,
// "/" and the backslash alike, and with short_names each part cut to its DOS
// 8.3 form (8 characters before the first dot, 3 behind it).
bool names_same_file(const char* first, const char* second, bool short_names);
// The whole name as names_same_file sees it, its parts joined with "/", in
// key (size bytes): two names reach the same file exactly when their keys
// are equal, so that many names can be sorted and searched by key. False
// when key cannot hold it.
bool name_key(const char* name, bool short_names, char* key, size_t size);

// A hash of the file that a name reaches by the rules of names_same_file
// (with this system's 8.3 cut): names of one file hash alike.
uint32_t name_hash(const char* name);

// Rules that every part of a name may have to meet, as bits of a set. The
// patch tool asks those of the system it runs on (target_limits.h); makepatch
// asks those of every build, so that each creates a name as that same file.
enum name_rule : uint8_t {
    // Letters, digits and the punctuation that DOS takes in a name
    // (! # $ % & ' ( ) - @ ^ _ ` { } ~), a dot, and some of them before it.
    name_rule_dos_characters = 1,
    // None of the characters that Windows refuses (< > : " | ? * and the
    // control characters).
    name_rule_windows_characters = 2,
    // Bytes below 128 only: what the others mean depends on a code page.
    name_rule_ascii = 4,
    // At most one dot.
    name_rule_one_dot = 8,
    // At most 8 characters before the dot and 3 behind it.
    name_rule_8_3 = 16,
    // No dot or blank at the end: Windows and DOS drop them.
    name_rule_plain_end = 32,
};

// Every rule: the names that PATCHER.COM, PATCHER.EXE and the Linux patch
// tool all create as the same file.
static const uint8_t portable_name_rules = name_rule_dos_characters | name_rule_windows_characters |
                                           name_rule_ascii | name_rule_one_dot | name_rule_8_3 |
                                           name_rule_plain_end;

// Which of rules the name breaks first, in a few words ("more than one
// dot", ...), or null when each of its parts meets them all. Names that
// check_filename refuses are its to refuse; this asks nothing of them.
const char* check_name_shape(const char* name, uint8_t rules);

// The rules of check_name_shape that the system this program runs on asks:
// on DOS its characters and one dot (a longer part DOS cuts to 8.3 itself),
// on Windows none of its refused characters and ASCII only; Linux takes any
// name.
uint8_t system_name_rules();

// Whether the system finds or makes dir/name under that name: on DOS and
// Windows its last part has no trailing dot or blank, and is the last part
// of the name that the system resolves it to (on DOS cut to 8.3 and
// upper-cased, on Windows a short-name alias resolves to the long name of
// its file), without regard to case. True on Linux, and where the system
// cannot say.
bool name_holds_itself(const char* dir, const char* name);
// Whether the system resolves dir/first and dir/second to one file.
bool names_resolve_alike(const char* dir, const char* first, const char* second);

// Whether name ends in suffix, compared without regard to case.
bool has_suffix(const char* name, const char* suffix);
// What the name of a patch file ends in, in any case (has_suffix).
static const char patch_suffix[] = "pat";
// source upper-cased into destination (which may be source itself).
void str_to_upper(char* destination, const char* source);

// The reason the patch tool gives for a name that breaks the rules of the
// system it runs on.
static const char name_cannot_be_held[] = "name this system cannot hold";

// Whether a name can only name a folder: its last part is empty or ".".
bool names_a_folder(const char* name);
// The reason given for a name that names a folder, by its form or on the disk.
static const char name_of_a_folder[] = "name of a folder";

#endif
