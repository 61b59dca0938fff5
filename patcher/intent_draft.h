// What stands at the intent file's names in the folder: the entry of either
// name in any case, and whether a file at the draft's name is this program's
// own draft, which a run may delete, or a file of the player's, which no run
// touches.
#ifndef INTENT_DRAFT_H
#define INTENT_DRAFT_H

// The entry of the folder dir named name (intent_name or intent_draft_name)
// in any case, joined to dir into path (work_buffer_size bytes); false when
// there is none. The same lookup that reads and deletes the intent file.
bool find_intent_entry(const char* dir, const char* name, char* path);

// Whether the file at path is a draft that write_intent left: a regular file
// whose bytes are intent lines ("apply" or "remove" with a size, a check and
// a name, or "step" and the rest of its line; each ended by LF, a CR before
// it or not), the last of them perhaps cut short, followed by nothing or by
// zero bytes only (a power cut can keep a file's length and lose its bytes).
// An empty file is one. False for anything else: a folder, a file that
// cannot be read, a byte out of place.
bool is_own_draft(const char* path);

#endif
