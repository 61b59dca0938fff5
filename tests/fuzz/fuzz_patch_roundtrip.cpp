// Well-formed patches, built with the record builders from a plan that the
// fuzzer's bytes choose, over a game folder that they choose too. A plan
// names a file in one file record, or in two in the shapes that the check
// before the apply lets through: copied, and later patched in place or
// renamed; patched in place with its length kept, and later copied, or
// patched in place again, the later record's data records only on bytes
// that the earlier one leaves alone (the check reads the folder as it was). The records of one file record stand on disjoint byte
// ranges (after the replacements at most an append, a truncation, or a
// truncation and an append at its offset no longer than what it cuts), a
// copy, a rename or an added file may land on an empty file, and no other
// file is empty. For such a patch:
//
//   - it passes validation, and is_patch_unapplied answers true exactly when
//     every source has its size and its old bytes and no destination holds
//     a byte (the fuzzer may disturb the folder to make that false);
//   - when it is unapplied, the preflight lets it through, apply_patch
//     reports no mismatch and leaves the folder the plan describes,
//     is_patch_applied then answers true, the removal's preflight lets it
//     through too, and unapply_patch reports no mismatch (but that the bytes
//     appended where a truncation cut are not found once the untruncation
//     has written the old tail back) and gives back the folder byte for
//     byte, less the empty files that the patch replaced;
//   - the checks change nothing on disk, and no run ends through exit();
//   - an apply or a removal as patcher runs it, stopped at a boundary
//     between two records (the engine commits its work and records its
//     position as it goes), then stopped again in the run that finishes it,
//     up to three stops in a row, is finished by the next run: the folder is
//     then the one that the uninterrupted run from the same start leaves,
//     and the intent file is gone. The uninterrupted run is the measure, so
//     the walk is the engines' own.
//
// The plan, read from the fuzzer's bytes:
//   1 byte    number of game files (1 to 4), F0.DAT ...
//   per file  2 bytes length (1 to 3000), then 1 byte: record (none, in place,
//             copy to Cn.DAT, rename to Rn.DAT), replacements (0 to 4), tail
//             (none, append, truncate, truncate and append); 1 byte: the
//             second record (none, in
//             place after a copy, a copy to Dn.DAT after a patch in place,
//             in place again after a patch in place, a rename to Sn.DAT
//             after a copy),
//             an empty file at the first's destination, at the second's;
//             the first record's data: per replacement 2 bytes gap and
//             1 byte length, then its new bytes; the tail's length and bytes;
//             for a second record 1 byte (replacements, tail) and its data
//   1 byte    added files (0 to 2), An.DAT, each 1 to 3 appends; an empty
//             file where the first goes; per append its length and bytes
//   1 byte    disturbance: flip a byte of a game file, lengthen a source,
//             or put a file where a destination will go
//   1 byte    the stops: apply or removal, and how many (1 to 3); per stop
//             2 bytes, the request to stop at (1 to one more than the
//             uninterrupted run makes, which lets that run end)
//
// Second records stand after every first record and added file, so that
// others come between the two records of a file.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "apply_engine.h"
#include "fuzz_support.h"
#include "interrupted_walk.h"
#include "patch_driver.h"
#include "patch_checks.h"
#include "patch_format.h"
#include "preflight.h"
#include "record_rules.h"
#include "unapply_engine.h"

namespace {

const char patch_name[] = "ROUND.PAT";

struct planned_data {
    uint16_t type;
    int32_t offset;
    std::string old_bytes; // replace and truncate
    std::string new_bytes; // replace and append
};

struct planned_file {
    uint8_t type;
    std::string src, dst;
    int32_t size;
    std::vector<planned_data> data;
};

struct plan {
    fuzz::folder folder;
    std::vector<planned_file> files;
};

std::string name_of(char letter, size_t index)
{
    return std::string(1, letter) + std::to_string(index) + ".DAT";
}

// New bytes from the fuzzer, made to differ from the old ones at least in
// their first byte, so that a replacement is visible.
std::string new_bytes_for(fuzz::byte_reader& in, const std::string& old_bytes, size_t length)
{
    std::string bytes = in.bytes(length);
    bytes.resize(length, '\x5a');
    if (!old_bytes.empty() && bytes[0] == old_bytes[0])
        bytes[0] = static_cast<char>(~bytes[0]);
    return bytes;
}

struct span {
    size_t from, to;
};

// The data records of a file record over content, its file as the check
// before the apply reads it (where the records look, the walk finds the same
// bytes): up to `replacements` replacements in ascending order, none on a
// span that an earlier record of the same file changes, then the tail (0
// none, 1 append, 2 truncate, 3 truncate and then an append no longer than
// the cut, so that the untruncation covers it when the patch comes off). A
// truncation keeps at least one byte and the spans of the earlier record.
std::vector<planned_data> make_records(fuzz::byte_reader& in, const std::string& content,
                                       size_t replacements, int tail,
                                       const std::vector<span>& earlier)
{
    size_t length = content.size();
    size_t keep = 1;
    for (const span& s : earlier)
        keep = s.to > keep ? s.to : keep;
    size_t limit = length;
    size_t cut = 0;
    if (tail >= 2) {
        cut = length < 2 ? length : 1 + in.number(2) % (length - 1);
        if (cut < keep)
            cut = keep;
        if (cut >= length)
            tail = tail == 3 ? 1 : 0;
        else
            limit = cut;
    }
    std::vector<planned_data> records;
    size_t cursor = 0;
    for (size_t r = 0; r < replacements; ++r) {
        size_t gap = in.number(2) % 256;
        size_t size = 1 + in.byte() % 64;
        if (cursor + gap + size > limit)
            break;
        size_t offset = cursor + gap;
        cursor = offset + size;
        bool clash = false;
        for (const span& s : earlier)
            clash = clash || (offset < s.to && s.from < offset + size);
        if (clash)
            continue;
        std::string old_bytes = content.substr(offset, size);
        records.push_back({data_replace, static_cast<int32_t>(offset), old_bytes,
                           new_bytes_for(in, old_bytes, size)});
    }
    if (tail == 1) {
        size_t size = 1 + in.byte() % 64;
        records.push_back({data_append, static_cast<int32_t>(length), "",
                           new_bytes_for(in, "", size)});
    } else if (tail >= 2) {
        records.push_back({data_truncate, static_cast<int32_t>(cut), content.substr(cut), ""});
        if (tail == 3) {
            size_t size = 1 + in.byte() % 64;
            if (size > length - cut)
                size = length - cut;
            records.push_back({data_append, static_cast<int32_t>(cut), "",
                               new_bytes_for(in, content.substr(cut, size), size)});
        }
    }
    return records;
}

std::vector<span> spans_of(const std::vector<planned_data>& records)
{
    std::vector<span> spans;
    for (const planned_data& d : records)
        spans.push_back({static_cast<size_t>(d.offset),
                         static_cast<size_t>(d.offset) + d.old_bytes.size()});
    return spans;
}

// What a file's second record is, after every first record and added file.
enum second_record {
    none,
    patched_later, // copied first, then patched in place
    copied_later,  // patched in place with its length kept, then copied
    patched_again, // patched in place with its length kept, then again elsewhere
    renamed_later, // copied first, then renamed
};

plan make_plan(fuzz::byte_reader& in)
{
    plan p;
    std::vector<planned_file> later;
    size_t count = 1 + in.byte() % 4;
    for (size_t i = 0; i < count; ++i) {
        size_t length = 1 + in.number(2) % 3000;
        std::string name = name_of('F', i);
        std::string content = fuzz::pattern(length, static_cast<uint32_t>(50 + i));
        p.folder[name] = content;

        uint8_t choice = in.byte();
        uint8_t shape = in.byte();
        int kind = choice % 4; // 0: no record
        size_t replacements = (choice / 4) % 5;
        int tail = (choice / 20) % 4;
        if (kind == 0)
            continue;
        planned_file record;
        record.type = static_cast<uint8_t>(kind - 1);
        auto second = static_cast<second_record>((shape & 7) % 5);
        bool fits_first = record.type == file_copy
                              ? second == patched_later || second == renamed_later
                              : record.type == file_inplace &&
                                    (second == copied_later || second == patched_again);
        if (!fits_first)
            second = none;
        // The second record expects the file's length as the folder has it.
        if (second == copied_later || second == patched_again)
            tail = 0;
        record.src = name;
        if (record.type == file_copy)
            record.dst = name_of('C', i);
        else if (record.type == file_rename)
            record.dst = name_of('R', i);
        // A copy or a rename may land on an empty file, which it replaces.
        if (record.type != file_inplace && (shape & 8))
            p.folder[record.dst] = "";
        record.size = static_cast<int32_t>(length);
        record.data = make_records(in, content, replacements, tail, {});
        p.files.push_back(record);

        if (second == none)
            continue;
        uint8_t more_choice = in.byte();
        planned_file more;
        more.type = second == copied_later    ? file_copy
                    : second == renamed_later ? file_rename
                                              : file_inplace;
        more.src = name;
        if (more.type != file_inplace) {
            more.dst = name_of(second == copied_later ? 'D' : 'S', i);
            if (shape & 16)
                p.folder[more.dst] = "";
        }
        more.size = static_cast<int32_t>(length);
        // After a copy the file holds its bytes of the folder; after a patch
        // in place, it holds them where the patch left it alone.
        std::vector<span> earlier;
        if (second == copied_later || second == patched_again)
            earlier = spans_of(record.data);
        more.data = make_records(in, content, more_choice % 5, (more_choice / 5) % 4, earlier);
        later.push_back(more);
    }
    uint8_t add_choice = in.byte();
    size_t adds = (add_choice & 3) % 3;
    for (size_t k = 0; k < adds; ++k) {
        planned_file record = {file_add, "", name_of('A', k), 0, {}};
        if (k == 0 && (add_choice & 4))
            p.folder[record.dst] = "";
        size_t appends = 1 + in.byte() % 3;
        size_t end = 0;
        for (size_t a = 0; a < appends; ++a) {
            size_t size = 1 + in.byte() % 64;
            record.data.push_back(
                {data_append, static_cast<int32_t>(end), "", new_bytes_for(in, "", size)});
            end += size;
        }
        p.files.push_back(record);
    }
    p.files.insert(p.files.end(), later.begin(), later.end());
    return p;
}

// The plan in a few lines, for a report.
std::string describe(const plan& p)
{
    static const char* const file_words[] = {"in place", "copy", "rename", "add"};
    static const char* const data_words[] = {"replace", "append", "truncate"};
    std::string out;
    for (const auto& [name, content] : p.folder)
        out += " " + name + ":" + std::to_string(content.size());
    for (const planned_file& file : p.files) {
        out += "\n  " + std::string(file_words[file.type % 4]) + " " + file.src +
               (file.dst.empty() ? "" : " -> " + file.dst);
        for (const planned_data& d : file.data)
            out += "; " + std::string(data_words[d.type % 3]) + " " + std::to_string(d.offset) +
                   "+" + std::to_string(d.type == data_append ? d.new_bytes.size()
                                                              : d.old_bytes.size());
    }
    return out;
}

void put(std::string& out, const unsigned char* bytes, size_t length)
{
    out.append(reinterpret_cast<const char*>(bytes), length);
}

// The patch file, every record made by the builders.
std::string build_patch(const plan& p)
{
    std::string out(patch_header_length, '\0');
    for (const planned_file& file : p.files) {
        unsigned char header[file_header_length];
        encode_file_header(build_file_header(file.src.c_str(), file.dst.c_str(), file.type,
                                             file.size),
                           header);
        put(out, header, sizeof header);
        for (const planned_data& d : file.data) {
            int32_t size = static_cast<int32_t>(d.type == data_append ? d.new_bytes.size()
                                                                      : d.old_bytes.size());
            unsigned char record[data_header_length];
            encode_data_header(build_data_header(d.offset, size, d.type), record);
            put(out, record, sizeof record);
            out += d.old_bytes;
            out += d.new_bytes;
        }
    }
    unsigned char header[patch_header_length];
    encode_patch_header(build_patch_header(static_cast<int32_t>(out.size())), header);
    out.replace(0, patch_header_length, reinterpret_cast<const char*>(header),
                patch_header_length);
    return out;
}

// The folder once the plan is carried out.
fuzz::folder applied_folder(const plan& p)
{
    fuzz::folder folder = p.folder;
    for (const planned_file& file : p.files) {
        std::string content = file.type == file_add ? "" : folder[file.src];
        for (const planned_data& d : file.data) {
            size_t offset = static_cast<size_t>(d.offset);
            if (d.type == data_replace)
                content.replace(offset, d.new_bytes.size(), d.new_bytes);
            else if (d.type == data_append)
                content = content.substr(0, offset) + d.new_bytes;
            else
                content.resize(offset);
        }
        if (file.type == file_rename)
            folder.erase(file.src);
        folder[file.type == file_inplace ? file.src : file.dst] = content;
    }
    return folder;
}

// The folder once the plan's patch has come off again: the one before it,
// but for the empty files that its copies, renames and added files replaced.
fuzz::folder removed_folder(const plan& p)
{
    fuzz::folder folder = p.folder;
    for (const planned_file& file : p.files) {
        auto destination = file.type != file_inplace ? folder.find(file.dst) : folder.end();
        if (destination != folder.end() && destination->second.empty())
            folder.erase(destination);
    }
    return folder;
}

// What is_patch_unapplied must answer for the folder as it stands.
bool fits(const plan& p, const fuzz::folder& folder)
{
    for (const planned_file& file : p.files) {
        if (file.type != file_add) {
            // Every planned source has at least one byte, so a missing one
            // never passes the size test.
            auto source = folder.find(file.src);
            if (source == folder.end() || source->second.size() != static_cast<size_t>(file.size))
                return false;
            for (const planned_data& d : file.data) {
                if (d.type != data_append &&
                    source->second.compare(static_cast<size_t>(d.offset), d.old_bytes.size(),
                                           d.old_bytes) != 0)
                    return false;
            }
        }
        if (file.type != file_inplace) {
            auto destination = folder.find(file.dst);
            if (destination != folder.end() && !destination->second.empty())
                return false;
        }
    }
    return true;
}

void disturb(fuzz::byte_reader& in, plan& p)
{
    uint8_t choice = in.byte();
    uint32_t where = in.number(2);
    std::vector<std::string> names;
    for (const auto& entry : p.folder)
        names.push_back(entry.first);
    std::string& victim = p.folder[names[where % names.size()]];
    switch (choice % 8) {
    case 0:
        if (!victim.empty())
            victim[where % victim.size()] ^= static_cast<char>(1 + in.byte() % 255);
        break;
    case 1:
        victim.push_back('\x01');
        break;
    case 2:
        for (const planned_file& file : p.files) {
            if (file.type != file_inplace) {
                p.folder[file.dst] = "taken";
                break;
            }
        }
        break;
    default:
        break;
    }
}

// Both check kinds' and both engines' reports of a record that did not fit.
bool reports_mismatch(const std::string& out)
{
    static const char* const reports[] = {"did not match", "size mismatch", "already exists",
                                          "File not found", "is_patch_"};
    for (const char* report : reports) {
        if (out.find(report) != std::string::npos)
            return true;
    }
    return false;
}

// What the removal says of a truncation followed by an append at the same
// offset, removed in the patch's order: the untruncation writes the old tail
// back over the appended bytes, which are then not found. That report is
// expected of the uninterrupted removal; out without it.
std::string without_expected_reports(const plan& p, std::string out)
{
    for (const planned_file& file : p.files) {
        if (file.type == file_copy || file.type == file_add)
            continue;
        for (size_t i = 1; i < file.data.size(); ++i) {
            if (file.data[i].type != data_append || file.data[i - 1].type != data_truncate)
                continue;
            std::string line = "patched data did not match in file ./" + file.src +
                               " at offset " + std::to_string(file.data[i].offset) + "\n";
            size_t at = out.find(line);
            if (at != std::string::npos)
                out.erase(at, line.size());
        }
    }
    return out;
}

enum class step { unapplied_check, apply, applied_check, unapply, next_run };
bool answer = false;

// What patcher does in the folder, answered yes: the driver's own survey
// and the action that main takes on it.
void next_run()
{
    patchdata* data = examine_patches(".");
    if (data->interrupted) {
        find_finish(data);
        do_finish(*data);
    } else if (data->applied != nullptr && strcmp(data->applied->name, data->latest->name) == 0)
        do_downgrade(*data);
    else
        do_upgrade(*data);
    free_patchdata(data);
}

struct patch_run {
    step what;
    void operator()()
    {
        file_info* patch = stat_file(patch_name);
        open_file(patch, "rb");
        verify_patch_header(patch);
        validate_patch(patch, ".");
        switch (what) {
        case step::unapplied_check:
            answer = is_patch_unapplied(patch, ".", true);
            break;
        case step::apply:
            answer = check_apply_needs(patch, ".", 0, 0, 0);
            apply_patch(patch, ".");
            break;
        case step::applied_check:
            answer = is_patch_applied(patch, ".", true);
            break;
        case step::unapply:
            answer = check_removal_needs(patch, ".", 0, 0, 0);
            unapply_patch(patch, ".");
            break;
        case step::next_run:
            break;
        }
        close_file(patch);
    }
};

const char* step_name(step what)
{
    switch (what) {
    case step::unapplied_check:
        return "is_patch_unapplied";
    case step::apply:
        return "apply_patch";
    case step::applied_check:
        return "is_patch_applied";
    case step::unapply:
        return "unapply_patch";
    case step::next_run:
        return "the next run";
    }
    return "?";
}

void run_step(step what)
{
    if (what == step::next_run) {
        auto body = [] { next_run(); };
        fuzz::outcome result = fuzz::run(body);
        if (result.exited)
            fuzz::fail("roundtrip: the next run ended with status %d after '%s'", result.status,
                       fuzz::output().c_str());
        return;
    }
    patch_run body = {what};
    fuzz::outcome result = fuzz::run(body);
    if (result.exited)
        fuzz::fail("roundtrip: %s ended the run with status %d after '%s'", step_name(what),
                   result.status, fuzz::output().c_str());
}

// The scratch folder without the patch file, which the steps only read.
fuzz::folder game_files()
{
    fuzz::folder folder = fuzz::read_folder();
    folder.erase(patch_name);
    return folder;
}

void expect_folder(const fuzz::folder& expected, const char* when)
{
    std::string difference = fuzz::folder_difference(expected, game_files());
    if (!difference.empty())
        fuzz::fail("roundtrip: %s, %s", when, difference.c_str());
}

// Makes the scratch folder hold the files of folder, and the patch file.
void set_folder(const fuzz::folder& folder)
{
    for (const auto& entry : fuzz::read_folder())
        if (entry.first != patch_name && folder.count(entry.first) == 0)
            remove(entry.first.c_str());
    for (const auto& [name, content] : folder)
        fuzz::write_file(name, content);
}

// An apply or a removal of the plan's patch as patcher runs it, stopped by a
// request to stop at a record boundary that the fuzzer chooses (the engine
// commits what it did and records nothing more), up to three times in a row,
// the finishing runs stopped too; then one run that finishes it. The folder
// must be the one that the uninterrupted run leaves from the same start, and
// the intent file gone. Entered with the folder as before the patch.
void cut_short(fuzz::byte_reader& in, const plan& p)
{
    uint8_t choice = in.byte();
    bool removal = choice & 1;
    int stops = 1 + (choice >> 1) % 3;
    // A patch that the survey finds applied before anything is done (one
    // whose changes are all cuts, which the check does not look for) is
    // offered for removal, never for an apply.
    if (!removal) {
        run_step(step::applied_check);
        if (answer)
            return;
    }
    if (removal)
        run_step(step::apply);
    fuzz::folder start = game_files();
    auto whole_run = [] { next_run(); };
    fuzz::stop_at_request(0);
    fuzz::outcome plain = fuzz::run(whole_run);
    // A run that refuses changes nothing: nothing to interrupt.
    if (plain.exited)
        return;
    fuzz::folder expected = game_files();
    std::string expected_out = fuzz::output();
    long boundaries = fuzz::requests();
    set_folder(start);
    std::string where;
    bool ended = false; // a run that was to stop reached its end
    for (int i = 0; i < stops && !ended; ++i) {
        long at = 1 + static_cast<long>(in.number(2) % static_cast<uint32_t>(boundaries + 1));
        fuzz::stop_at_request(at);
        fuzz::outcome stopped = fuzz::run(whole_run);
        where += " " + std::to_string(at);
        ended = !stopped.exited;
        if (stopped.exited && stopped.status != 2)
            fuzz::fail("roundtrip: %s stopped at request%s ended with status %d ('%s')",
                       removal ? "removal" : "apply", where.c_str(), stopped.status,
                       fuzz::output().c_str());
    }
    fuzz::stop_at_request(0);
    fuzz::folder left = game_files();
    fuzz::outcome last = {false, 0};
    if (!ended)
        last = fuzz::run(whole_run);
    std::string difference = fuzz::folder_difference(expected, game_files());
    if (last.exited || !difference.empty())
        fuzz::fail("roundtrip: %s stopped at request%s of %ld: the next run (%s %d) left %s "
                   "('%s'); the uninterrupted run said '%s'; the folder it found held %zu "
                   "files; the plan:%s",
                   removal ? "removal" : "apply", where.c_str(), boundaries,
                   last.exited ? "status" : "returned", last.status, difference.c_str(),
                   fuzz::output().c_str(), expected_out.c_str(), left.size(),
                   describe(p).c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init("patch_roundtrip");
    fuzz::at_code_exit(release_reserved_files);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::byte_reader in(data, size);
    plan p = make_plan(in);
    std::string patch = build_patch(p);
    disturb(in, p);
    const fuzz::folder& before = p.folder;
    fuzz::folder target = applied_folder(p);

    fuzz::enter_scratch();
    for (const auto& [name, content] : before)
        fuzz::write_file(name, content);
    fuzz::write_file(patch_name, patch);

    run_step(step::unapplied_check);
    expect_folder(before, "is_patch_unapplied changed the folder");
    if (answer != fits(p, before))
        fuzz::fail("roundtrip: is_patch_unapplied answered %d, expected %d ('%s')", answer,
                   !answer, fuzz::output().c_str());
    if (answer) {
        run_step(step::apply);
        if (reports_mismatch(fuzz::output()))
            fuzz::fail("roundtrip: apply_patch reported '%s'", fuzz::output().c_str());
        expect_folder(target, "after apply_patch");

        run_step(step::applied_check);
        if (!answer)
            fuzz::fail("roundtrip: is_patch_applied refused the applied patch ('%s')",
                       fuzz::output().c_str());
        expect_folder(target, "is_patch_applied changed the folder");

        run_step(step::unapply);
        if (reports_mismatch(without_expected_reports(p, fuzz::output())))
            fuzz::fail("roundtrip: unapply_patch reported '%s'", fuzz::output().c_str());
        fuzz::folder removed = removed_folder(p);
        expect_folder(removed, "after unapply_patch");

        set_folder(before);
        cut_short(in, p);
    }
    fuzz::leave_scratch();
    return 0;
}
