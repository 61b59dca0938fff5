/*
 * Reads a release folder into a list of entries sorted by name and refuses what a release may not
 * hold. walk_release starts at the root with walk::enter, which notes each folder's identity and
 * hands a new one to read; read lists that folder, closes it and then enters its subfolders. Links
 * and other foreign entries are collected and named after the walk, while an unreadable folder
 * ends the run at once. Files with several names are only noted; refuse_linked_files judges them
 * later, against the entries left by then. find_entry searches by halves, so entries must stay in
 * name order.
 */
#include "folder_walk.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "file_access.h"
#include "heap_array.h"
#include "host_system.h"
#include "interrupt_stop.h"
#include "refusal.h"

// Joins root and name with "/", or gives root alone for an empty name, which is how the walk names
// the root itself.
void entry_path(char* path, int size, const char* root, const char* name)
{
    // The "/" and the null count too: "old" and "A/F" need 3 + 1 + 3 + 1 = 8 bytes.
    size_t needed = strlen(root) + 1 + strlen(name) + 1;
    if (needed > static_cast<size_t>(size))
        fatal_error(name, path_too_long);
    concat_path(path, root, name);
    if (name[0] == '\0')
        strcpy(path, root);
}

namespace {

// An entry that a release may not hold, named once the walk is done.
struct foreign_entry {
    char* name; // as in folder_entry; owned
    char* why;  // owned
};

// The folders read so far, by identity, in an open-addressed table: a folder
// that a mount shows a second time is known at once, however many there are.
struct folder_identities {
    struct slot {
        entry_identity identity;
        // Stays good while the list grows: the entries point to separate copies, so moving the
        // array does not move the names.
        const char* name; // null for a free slot; borrowed from the list
    };
    slot* slots;
    int capacity; // a power of two, or 0
    // Kept at no more than half of capacity, so that a search comes to a free slot.
    int count;

    // The name under which the folder was read before, or null once it is
    // noted under name.
    const char* note(const entry_identity& identity, const char* name)
    {
        // Done before the search, as an empty table has no slot to look at. In 64 slots 32 folders
        // fit; noting one more makes it 128.
        if ((count + 1) * 2 > capacity)
            grow(name);
        slot* found = find(identity);
        if (found->name != nullptr)
            return found->name;
        found->identity = identity;
        found->name = name;
        ++count;
        return nullptr;
    }

    // The slot that holds the identity, or the free one where it belongs. Needs a capacity above 0
    // and at least one free slot, or the search for an unknown identity would not end.
    slot* find(const entry_identity& identity)
    {
        uint64_t hash = (identity.index ^ (identity.volume << 17)) * 0x9E3779B97F4A7C15ull;
        size_t mask = static_cast<size_t>(capacity) - 1;
        // With a capacity that is a power of two the mask does the work of a remainder: of 64
        // slots, the one after 63 is 0, since 64 & 63 is 0.
        for (size_t at = static_cast<size_t>(hash >> 32) & mask;; at = (at + 1) & mask)
            if (slots[at].name == nullptr || same_entry(slots[at].identity, identity))
                return &slots[at];
    }

    void grow(const char* name)
    {
        slot* old_slots = slots;
        int old_capacity = capacity;
        capacity = capacity == 0 ? 64 : capacity * 2;
        // calloc leaves the names null, which marks the new slots as free.
        slots = static_cast<slot*>(calloc(static_cast<size_t>(capacity), sizeof(slot)));
        if (slots == nullptr)
            fatal_error(name, not_enough_memory);
        // A slot's place depends on the capacity, so each folder is given a new place in the new
        // table. Copied over as they lie, folders would no longer be found.
        for (int i = 0; i < old_capacity; ++i)
            if (old_slots[i].name != nullptr)
                *find(old_slots[i].identity) = old_slots[i];
        free(old_slots);
    }
};

// The state of one walk, which must start zeroed: counts and capacities 0, arrays null. The
// capacities of the list's two arrays are kept here, as the list needs only their counts once the
// walk is over.
struct walk {
    folder_list* list;
    int capacity;
    int linked_capacity;
    folder_identities folders;
    foreign_entry* foreign;
    int foreign_count;
    int foreign_capacity;

    void add(const char* name, bool is_folder, int32_t size)
    {
        make_room(&list->entries, list->count, &capacity, 64, name);
        folder_entry& entry = list->entries[list->count++];
        entry.name = copy_of(name);
        entry.is_folder = is_folder;
        entry.size = size;
    }

    static char* copy_of(const char* text)
    {
        size_t length = strlen(text);
        char* copy = static_cast<char*>(malloc(length + 1));
        if (copy == nullptr)
            fatal_error(text, not_enough_memory);
        memcpy(copy, text, length + 1);
        return copy;
    }

    // Only a candidate: whether another of its names lies in this release shows later, when the
    // names are grouped by identity.
    void note_linked(const char* name, const entry_identity& identity)
    {
        make_room(&list->linked, list->linked_count, &linked_capacity, 16, name);
        list->linked[list->linked_count++] = {copy_of(name), identity};
    }

    // Both texts are copied, since enter passes a reason that lies in its own local buffer.
    void note_foreign(const char* name, const char* why)
    {
        make_room(&foreign, foreign_count, &foreign_capacity, 16, name);
        foreign[foreign_count++] = {copy_of(name), copy_of(why)};
    }

    // The folder at path, named name below the root, unless the walk has
    // read it before under another name.
    void enter(const char* path, const char* name, int depth)
    {
        entry_identity identity;
        if (!identify_entry(path, &identity))
            file_error(stat_file(path), could_not_open_directory);
        // Noted before its content is read, so that a folder mounted inside itself is caught on
        // the way down: the root is noted as "", and when old/A/LOOP shows old again, it is not
        // read.
        const char* before = folders.note(identity, name);
        if (before == nullptr) {
            read(name, depth);
            return;
        }
        char first[4096];
        entry_path(first, sizeof first, list->root, before);
        // Holds a path of up to 4095 characters, the 76 around it and the null, 4172 in all.
        char why[4200];
        snprintf(why, sizeof why,
                 "the folder %s again (a mount shows it twice); a release holds each folder "
                 "once",
                 first);
        note_foreign(name, why);
    }

    // The entries of the subfolder named by prefix ("" for the root), depth
    // folders below the root.
    void read(const char* prefix, int depth)
    {
        // Its names and their files' would be longer than a patch holds.
        if (depth > 32)
            refuse("%s/%s: folders nested more than 32 deep, too deep for a name that a patch "
                   "holds",
                   list->root, prefix);
        char folder[4096];
        entry_path(folder, sizeof folder, list->root, prefix);
        DIR* stream = opendir(folder);
        if (stream == nullptr) {
            file_info* info = stat_file(folder);
            file_error(info, could_not_open_directory);
        }
        // The names are taken first and the subfolders read after, so that
        // only one folder is open at a time.
        int first = list->count;
        for (dirent* item = readdir(stream); item != nullptr; item = readdir(stream)) {
            stop_if_interrupted();
            if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
                continue;
            char name[4096];
            entry_path(name, sizeof name, prefix, item->d_name);
            // Entered as a file of size 0 for now; the loop below asks for its kind and corrects
            // the entry.
            add(name, false, 0);
        }
        closedir(stream);
        // Taken before a subfolder is read, for its entries go to the end of the same list: with A
        // and F in the root, this loop covers 0 and 1, and A's content starts at 2.
        int last = list->count;
        for (int i = first; i < last; ++i) {
            stop_if_interrupted();
            // The name is kept, not a reference to the entry: entering a folder may move the
            // array, but not the names.
            const char* name = list->entries[i].name;
            char path[4096];
            entry_path(path, sizeof path, list->root, name);
            int32_t size = 0;
            file_names names = {1, {0, 0}};
            switch (lstat_entry(path, &size, &names)) {
            case entry_kind::file:
                list->entries[i].size = size;
                if (names.count > 1)
                    note_linked(name, names.identity);
                break;
            case entry_kind::folder:
                list->entries[i].is_folder = true;
                // The root has depth 0, so a folder at 32 is still read and one at 33 refused,
                // which also bounds the recursion.
                enter(path, name, depth + 1);
                break;
            case entry_kind::link:
                note_foreign(name, "a symbolic link; a release holds files and folders only");
                break;
            case entry_kind::too_large:
                refuse("%s is 2 GiB or larger: a patch describes files of up to 2 GiB", path);
            case entry_kind::other:
                note_foreign(name, "neither a file nor a folder; a release holds files and "
                                   "folders only");
                break;
            case entry_kind::failed: {
                file_info* info = stat_file(path);
                file_error(info, could_not_open_file);
            }
            }
        }
    }
};

// The one order for both qsort and bsearch: if they differed, find_entry would miss names that are
// there.
int by_name(const void* a, const void* b)
{
    return strcmp(static_cast<const folder_entry*>(a)->name,
                  static_cast<const folder_entry*>(b)->name);
}

int by_foreign_name(const void* a, const void* b)
{
    return strcmp(static_cast<const foreign_entry*>(a)->name,
                  static_cast<const foreign_entry*>(b)->name);
}

// The walk of one release; the entries it may not hold are named, in the
// order of their names, and counted in *refused.
folder_list* walk_release(const char* root, int* refused)
{
    folder_list* list = static_cast<folder_list*>(malloc(sizeof(folder_list)));
    if (list == nullptr)
        fatal_error(root, not_enough_memory);
    list->root = root;
    list->count = 0;
    list->entries = nullptr;
    list->linked_count = 0;
    list->linked = nullptr;
    walk reader = {};
    reader.list = list;
    reader.enter(root, "", 0);
    // Only the slots go; the names in them belong to the list.
    free(reader.folders.slots);
    if (reader.foreign_count > 1)
        qsort(reader.foreign, static_cast<size_t>(reader.foreign_count), sizeof(foreign_entry),
              by_foreign_name);
    for (int i = 0; i < reader.foreign_count; ++i) {
        char path[4096];
        entry_path(path, sizeof path, root, reader.foreign[i].name);
        say_line("%s: %s", path, reader.foreign[i].why);
        free(reader.foreign[i].name);
        free(reader.foreign[i].why);
    }
    free(reader.foreign);
    *refused += reader.foreign_count;
    // Sorted only now, because read finds its entries by index as long as the walk goes on. linked
    // stays unsorted until refuse_linked_files needs it.
    if (list->count > 1)
        qsort(list->entries, static_cast<size_t>(list->count), sizeof(folder_entry), by_name);
    return list;
}

// Ends the run when the walks refused entries; their lists go first, so that
// nothing is left behind unreleased.
void refuse_if_foreign(int refused, folder_list* first, folder_list* second = nullptr)
{
    if (refused == 0)
        return;
    free_folder_list(first);
    if (second != nullptr)
        free_folder_list(second);
    refuse("%d entr%s refused: makepatch reads the files and folders of a release, each "
           "once, and follows no link",
           refused, refused == 1 ? "y" : "ies");
}

} // namespace

folder_list* list_folder(const char* root)
{
    int refused = 0;
    folder_list* list = walk_release(root, &refused);
    refuse_if_foreign(refused, list);
    return list;
}

void list_releases(const char* old_dir, const char* new_dir, folder_list** old_files,
                   folder_list** new_files)
{
    int refused = 0;
    *old_files = walk_release(old_dir, &refused);
    *new_files = walk_release(new_dir, &refused);
    refuse_if_foreign(refused, *old_files, *new_files);
}

namespace {

// Brings the names of one file together, the smallest first. The numbers are compared, not
// subtracted, as their difference might not fit an int.
int by_identity_then_name(const void* a, const void* b)
{
    const linked_file& x = *static_cast<const linked_file*>(a);
    const linked_file& y = *static_cast<const linked_file*>(b);
    if (x.identity.volume != y.identity.volume)
        return x.identity.volume < y.identity.volume ? -1 : 1;
    if (x.identity.index != y.identity.index)
        return x.identity.index < y.identity.index ? -1 : 1;
    return strcmp(x.name, y.name);
}

// A name of a file and the first name of that file in the release.
struct second_name {
    const folder_list* list;
    const char* name;
    const char* first;
};

int by_names(const void* a, const void* b)
{
    const second_name& x = *static_cast<const second_name*>(a);
    const second_name& y = *static_cast<const second_name*>(b);
    int first = strcmp(x.first, y.first);
    return first != 0 ? first : strcmp(x.name, y.name);
}

// The second names of the list's files still in its entries, added to found.
void find_second_names(folder_list* list, second_name* found, int* count)
{
    if (list->linked_count > 1)
        qsort(list->linked, static_cast<size_t>(list->linked_count), sizeof(linked_file),
              by_identity_then_name);
    // The name that the file at hand is known by. With A, B and C one file and A taken out by
    // --exclude, B becomes first and C is reported; with C alone left, nothing is.
    const linked_file* first = nullptr;
    for (int i = 0; i < list->linked_count; ++i) {
        const linked_file& file = list->linked[i];
        if (find_entry(list, file.name) == nullptr)
            continue;
        if (first != nullptr && same_entry(first->identity, file.identity))
            found[(*count)++] = {list, file.name, first->name};
        else
            first = &file;
    }
}

} // namespace

void refuse_linked_files(folder_list* old_files, folder_list* new_files)
{
    // Enough room, since each linked name is reported at most once.
    int most = old_files->linked_count + new_files->linked_count;
    if (most == 0)
        return;
    second_name* found = static_cast<second_name*>(
        malloc(sizeof(second_name) * static_cast<size_t>(most)));
    if (found == nullptr)
        fatal_error(old_files->root, not_enough_memory);
    int count = 0;
    find_second_names(old_files, found, &count);
    int old_count = count;
    find_second_names(new_files, found, &count);
    // In the order of the names, the old release's first.
    qsort(found, static_cast<size_t>(old_count), sizeof(second_name), by_names);
    qsort(found + old_count, static_cast<size_t>(count - old_count), sizeof(second_name),
          by_names);
    for (int i = 0; i < count; ++i) {
        char path[4096];
        char first[4096];
        entry_path(path, sizeof path, found[i].list->root, found[i].name);
        entry_path(first, sizeof first, found[i].list->root, found[i].first);
        say_line("%s: the file %s under a second name (a hard link); a release holds each "
                    "file under one name",
                    path, first);
    }
    free(found);
    if (count > 0)
        refuse("%d hard link%s refused: a player's folder unpacked from the release keeps "
               "them, and what patcher changes through one name shows under the other "
               "(--exclude PATTERN leaves one of the names out)",
               count, count == 1 ? "" : "s");
}

// root is borrowed and stays. The names in linked are copies apart from those in entries, so both
// sets are freed.
void free_folder_list(folder_list* list)
{
    for (int i = 0; i < list->count; ++i)
        free(list->entries[i].name);
    free(list->entries);
    for (int i = 0; i < list->linked_count; ++i)
        free(list->linked[i].name);
    free(list->linked);
    free(list);
}

const folder_entry* find_entry(const folder_list* list, const char* name)
{
    // An empty release has no entries to search at all.
    if (list->count == 0)
        return nullptr;
    // Only the name is set, because by_name reads nothing else of the key.
    folder_entry key;
    key.name = const_cast<char*>(name);
    return static_cast<const folder_entry*>(bsearch(&key, list->entries,
                                                     static_cast<size_t>(list->count),
                                                     sizeof(folder_entry), by_name));
}
