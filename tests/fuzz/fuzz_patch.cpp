// A patch file of the fuzzer's bytes, read the way patcher reads one, on a
// small game folder of its own: the header verification, the validation
// walk, both state checks and the search for where an interrupted apply
// stopped, then the apply engine and the unapply engine, each after its
// preflight and from just behind the header, and last the same search for an
// interrupted removal with the walk that finishes it from there, if any.
// Whatever the patch holds, nothing outside the scratch folder may be
// created, changed or removed (checked on every file operation and by the
// canaries around the folder), and the verification, the validation, the
// checks, the search and the apply's preflight change nothing at all.
//
// Then, as another program might while patcher waits at its question, a few
// bytes of the patch behind its header are changed in place (where and to
// what follows from the input), and every walk after the validation reads
// the changed file: each must refuse what it meets as a malformed patch or
// carry it out within the folder, never loop, never leave it.
//
// Most changes a fuzzer makes to a patch alter its length and so the size in
// its header, which would stop nearly every input at the first check. While
// the reserved header byte 3 is 0, as the builders write it, the size field
// is therefore set to the input's true length; any other byte 3 leaves the
// header as it came.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "apply_engine.h"
#include "fuzz_support.h"
#include "interrupted_walk.h"
#include "patch_checks.h"
#include "patch_format.h"
#include "preflight.h"
#include "unapply_engine.h"

namespace {

const char patch_name[] = "FUZZ.PAT";

// The game folder every input starts from; tests/fuzz/make_corpus.py builds
// its seed patches against the same files.
fuzz::folder game_folder()
{
    return {{"GAME.EXE", fuzz::pattern(3000, 11)},
            {"DATA1.DAT", fuzz::pattern(700, 12)},
            {"DATA2.DAT", fuzz::pattern(300, 13)},
            {"EMPTY.DAT", ""}};
}

// How far the run got; a run that ends through exit() ends in this stage.
enum stage { verifying, validating, checking, applying, unapplying, done };
stage reached = verifying;

void open_patch(file_info* patch)
{
    open_file(patch, "rb");
    verify_patch_header(patch);
}

// The patch's bytes as they stand once the survey is over: up to four bytes
// behind the header changed, at places and to values drawn from a generator
// seeded with the whole input, so that the fuzzer steers them too.
std::string changed_after_survey(const std::string& bytes)
{
    std::string changed = bytes;
    if (changed.size() <= 8)
        return changed;
    uint32_t state = 2166136261u;
    for (unsigned char c : bytes)
        state = (state ^ c) * 16777619u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    int count = 1 + static_cast<int>(next() % 4);
    for (int i = 0; i < count; ++i) {
        size_t at = 8 + next() % (changed.size() - 8);
        changed[at] = static_cast<char>(next() & 0xFF);
    }
    return changed;
}

std::string patch_bytes;

// Writes the changed bytes over the patch file and has the patch's object
// read them: its stream is opened anew, so that nothing of the file that
// the survey read is still held in memory.
void change_patch(file_info* patch)
{
    FILE* file = fopen(patch_name, "r+b");
    if (file == nullptr)
        fuzz::fail("patch: cannot rewrite %s", patch_name);
    std::string changed = changed_after_survey(patch_bytes);
    fwrite(changed.data(), 1, changed.size(), file);
    fclose(file);
    close_file_stream(patch);
    open_file(patch, "rb");
}

void run_patch()
{
    reached = verifying;
    file_info* patch = stat_file(patch_name);
    open_patch(patch);
    reached = validating;
    validate_patch(patch, ".");
    change_patch(patch);
    reached = checking;
    is_patch_applied(patch, ".", false);
    is_patch_unapplied(patch, ".", true);
    // Positions that a forged intent file may name: at each record that
    // the changed bytes put first and second in the walk, and at no record.
    char culprit[work_buffer_size];
    planned_walk as_apply = {walk_kind::apply, patch};
    int32_t at = static_cast<int32_t>(patch_bytes.size() > 8 ? patch_bytes[8] : 0) & 0xFF;
    check_finish_point(as_apply, walk_position{0, patch_header_length, 0, 0}, ".", culprit,
                       nullptr);
    check_finish_point(as_apply, walk_position{0, patch_header_length, at, at}, ".", culprit,
                       nullptr);
    check_apply_needs(patch, ".", 0, 0, 0);
    reached = applying;
    apply_patch(patch, ".");
    reached = unapplying;
    check_removal_needs(patch, ".", 0, 0, 0);
    unapply_patch(patch, ".");
    // Whatever the two walks left, taken for a removal interrupted at its
    // start: checked, and finished from there where it holds.
    planned_walk as_removal = {walk_kind::removal, patch};
    walk_position start = {0, patch_header_length, 0, 0};
    finish_point left = check_finish_point(as_removal, start, ".", culprit, nullptr);
    if (left.kind == finish_kind::redo && left.needs_met)
        unapply_patch_at(patch, ".", -1, &start, left.settled_until);
    reached = done;
    close_file(patch);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init("patch");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size >= 8 && bytes[3] == 0) {
        uint32_t length = static_cast<uint32_t>(size);
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }

    fuzz::folder before = game_folder();
    before[patch_name] = bytes;
    patch_bytes = bytes;
    fuzz::enter_scratch();
    for (const auto& [name, content] : before)
        fuzz::write_file(name, content);

    auto body = [] { run_patch(); };
    fuzz::outcome result = fuzz::run(body);
    if (result.exited) {
        if (result.status != 1 && result.status != -1)
            fuzz::fail("patch: the run ended with status %d", result.status);
        if (reached > validating)
            before[patch_name] = changed_after_survey(bytes);
        if (reached < applying) {
            std::string difference = fuzz::folder_difference(before, fuzz::read_folder());
            if (!difference.empty())
                fuzz::fail("patch: the folder changed before anything was applied: %s",
                           difference.c_str());
        }
    }
    fuzz::leave_scratch();
    return 0;
}
