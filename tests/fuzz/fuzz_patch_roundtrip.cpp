// Well-formed patches, built with the record builders from a plan that the
// fuzzer's bytes choose, over a game folder that they choose too. A plan
// names every file in one record only, puts its data records on disjoint
// byte ranges (at most one append or truncation, after the replacements)
// and leaves no file empty. For such a patch:
//
//   - it passes validation, and is_patch_unapplied answers true exactly when
//     every source has its size and its old bytes and no destination exists
//     (the fuzzer may disturb the folder to make that false);
//   - when it is unapplied, the preflight lets it through, apply_patch
//     reports no mismatch and leaves the folder the plan describes,
//     is_patch_applied then answers true, the removal's preflight lets it
//     through too, and unapply_patch reports no mismatch and gives back the
//     folder byte for byte;
//   - the checks change nothing on disk, and no run ends through exit();
//   - an apply or a removal cut short after any of its steps (a file step or
//     a data record), with the next step torn where one write can be (half
//     of a copy, a replacement, an append or a written-back tail), and with
//     the intent file that the run wrote before it began, is finished by
//     what the next run of patcher does there: the folder is then the one
//     the uninterrupted action leaves, and the intent file is gone.
//
// The plan, read from the fuzzer's bytes:
//   1 byte    number of game files (1 to 4), F0.DAT ...
//   per file  2 bytes length (1 to 3000), then 1 byte: record (none, in place,
//             copy to Cn.DAT, rename to Rn.DAT), replacements (0 to 4), tail
//             (none, append, truncate); per replacement 2 bytes gap and
//             1 byte length, then its new bytes; the tail's length and bytes
//   1 byte    added files (0 to 2), An.DAT, each 1 to 3 appends
//   1 byte    disturbance: flip a byte of a game file, lengthen a source,
//             or put a file where a destination will go
//   3 bytes   the cut: apply or removal, torn or not, and the step after
//             which it comes
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "apply_engine.h"
#include "fuzz_support.h"
#include "interrupted_walk.h"
#include "patch_driver.h"
#include "patch_format.h"
#include "preflight.h"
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

plan make_plan(fuzz::byte_reader& in)
{
    plan p;
    size_t count = 1 + in.byte() % 4;
    for (size_t i = 0; i < count; ++i) {
        size_t length = 1 + in.number(2) % 3000;
        std::string name = name_of('F', i);
        std::string content = fuzz::pattern(length, static_cast<uint32_t>(50 + i));
        p.folder[name] = content;

        uint8_t choice = in.byte();
        int kind = choice % 4; // 0: no record
        size_t replacements = (choice / 4) % 5;
        int tail = (choice / 20) % 3; // 0 none, 1 append, 2 truncate
        if (kind == 0)
            continue;
        planned_file record;
        record.type = static_cast<uint8_t>(kind - 1);
        record.src = name;
        if (record.type == file_copy)
            record.dst = name_of('C', i);
        else if (record.type == file_rename)
            record.dst = name_of('R', i);
        record.size = static_cast<int32_t>(length);

        // A truncation keeps at least one byte; the replacements stay in
        // front of what it cuts off.
        size_t limit = length;
        size_t cut = 0;
        if (tail == 2) {
            if (length < 2)
                tail = 0;
            else
                limit = cut = 1 + in.number(2) % (length - 1);
        }
        size_t cursor = 0;
        for (size_t r = 0; r < replacements; ++r) {
            size_t gap = in.number(2) % 256;
            size_t size = 1 + in.byte() % 64;
            if (cursor + gap + size > limit)
                break;
            size_t offset = cursor + gap;
            std::string old_bytes = content.substr(offset, size);
            record.data.push_back({data_replace, static_cast<int32_t>(offset), old_bytes,
                                   new_bytes_for(in, old_bytes, size)});
            cursor = offset + size;
        }
        if (tail == 1) {
            size_t size = 1 + in.byte() % 64;
            record.data.push_back({data_append, static_cast<int32_t>(length), "",
                                   new_bytes_for(in, "", size)});
        } else if (tail == 2) {
            record.data.push_back(
                {data_truncate, static_cast<int32_t>(cut), content.substr(cut), ""});
        }
        p.files.push_back(record);
    }
    size_t adds = in.byte() % 3;
    for (size_t k = 0; k < adds; ++k) {
        planned_file record = {file_add, "", name_of('A', k), 0, {}};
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
    return p;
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

enum class step { unapplied_check, apply, applied_check, unapply, next_run };
bool answer = false;

// What patcher does in the folder, answered yes: the driver's own survey
// and the action that main takes on it.
void next_run()
{
    patchdata* data = examine_patches(".");
    if (data->interrupted) {
        if (find_finish(data))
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
        validate_patch(patch);
        seek_through_file(patch, patch_header_length, SEEK_SET);
        switch (what) {
        case step::unapplied_check:
            answer = is_patch_unapplied(patch, ".", true);
            break;
        case step::apply:
            answer = check_apply_needs(patch, ".", 0, 0);
            seek_through_file(patch, patch_header_length, SEEK_SET);
            apply_patch(patch, ".");
            break;
        case step::applied_check:
            answer = is_patch_applied(patch, ".", true);
            break;
        case step::unapply:
            answer = check_removal_needs(patch, ".", 0, 0);
            seek_through_file(patch, patch_header_length, SEEK_SET);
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

// The intent file that a run writes before its walk, for the patch that
// the folder holds.
void write_run_intent(walk_kind kind)
{
    file_info* patch = stat_file(patch_name);
    open_file(patch, "rb");
    verify_patch_header(patch);
    intent run;
    run.count = 1;
    plan_walk(&run.walks[0], kind, patch, validate_patch(patch));
    close_file(patch);
    write_intent(".", run);
}

void expect_folder(const fuzz::folder& expected, const char* when)
{
    std::string difference = fuzz::folder_difference(expected, game_files());
    if (!difference.empty())
        fuzz::fail("roundtrip: %s, %s", when, difference.c_str());
}

// The first `steps` steps of the plan's walk: each file record's file step,
// then its data records.
plan cut_plan(const plan& p, size_t steps)
{
    plan cut = p;
    cut.files.clear();
    size_t at = 0;
    for (const planned_file& file : p.files) {
        if (at++ >= steps)
            break;
        planned_file part = file;
        part.data.clear();
        for (const planned_data& d : file.data)
            if (at++ < steps)
                part.data.push_back(d);
        cut.files.push_back(part);
    }
    return cut;
}

size_t step_count(const plan& p)
{
    size_t count = 0;
    for (const planned_file& file : p.files)
        count += 1 + file.data.size();
    return count;
}

// Writes the first half of step number `index` of the walk as an
// interrupted write leaves it: of a copy, a replacement's new (apply) or old
// (removal) bytes, an append, or a written-back tail. False for a step that
// is one call of the system, which cannot be torn.
bool tear_step(const plan& p, size_t index, bool removal)
{
    size_t at = 0;
    for (const planned_file& file : p.files) {
        if (at++ == index) {
            if (removal || file.type != file_copy)
                return false;
            std::string source = fuzz::read_file(file.src);
            fuzz::write_file(file.dst, source.substr(0, source.size() / 2));
            return source.size() >= 2;
        }
        for (const planned_data& d : file.data) {
            if (at++ != index)
                continue;
            if (removal && (file.type == file_copy || file.type == file_add))
                return false;
            // A removal works on the file under its source name again.
            const std::string& name =
                file.type == file_inplace || removal ? file.src : file.dst;
            const std::string& bytes =
                d.type == data_append ? d.new_bytes
                : d.type == data_truncate ? d.old_bytes
                : removal ? d.old_bytes : d.new_bytes;
            bool writes = d.type == data_replace || (d.type == data_append && !removal) ||
                          (d.type == data_truncate && removal);
            if (!writes || bytes.size() < 2)
                return false;
            std::string content = fuzz::read_file(name);
            size_t offset = static_cast<size_t>(d.offset);
            std::string half = bytes.substr(0, bytes.size() / 2);
            if (content.size() < offset + half.size())
                content.resize(offset + half.size());
            content.replace(offset, half.size(), half);
            fuzz::write_file(name, content);
            return true;
        }
    }
    return false;
}

// An apply or a removal of the plan's patch, cut short after a number of
// steps that the fuzzer chooses, and the next run. Entered with the folder
// as before the patch.
void cut_short(fuzz::byte_reader& in, const plan& p, const std::string& patch,
               const fuzz::folder& before, const fuzz::folder& target)
{
    uint8_t choice = in.byte();
    bool removal = choice & 1;
    bool torn = choice & 2;
    size_t steps = in.number(2) % (step_count(p) + 1);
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
    write_run_intent(removal ? walk_kind::removal : walk_kind::apply);
    fuzz::write_file(patch_name, build_patch(cut_plan(p, steps)));
    run_step(removal ? step::unapply : step::apply);
    fuzz::write_file(patch_name, patch);
    if (torn)
        torn = tear_step(p, steps, removal);
    fuzz::folder left = game_files();
    const fuzz::folder& complete = removal ? before : target;

    run_step(step::next_run);
    std::string difference = fuzz::folder_difference(complete, game_files());
    if (!difference.empty())
        fuzz::fail("roundtrip: %s cut after %zu of %zu steps%s: the next run left %s ('%s'); "
                   "the folder it found held %zu files",
                   removal ? "removal" : "apply", steps, step_count(p), torn ? ", torn" : "",
                   difference.c_str(), fuzz::output().c_str(), left.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init("patch_roundtrip");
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
        if (reports_mismatch(fuzz::output()))
            fuzz::fail("roundtrip: unapply_patch reported '%s'", fuzz::output().c_str());
        expect_folder(before, "after unapply_patch");

        cut_short(in, p, patch, before, target);
    }
    fuzz::leave_scratch();
    return 0;
}
