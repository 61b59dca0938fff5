// The DOS services as int 0x21 calls, and the moves between segments. The
// compiler sees only registers here: while DS or ES points elsewhere no
// operand may be a memory reference.
#include "dos_calls.h"

namespace dos {

namespace {

// Keeps the low 16 bits of a near pointer as its offset in the program's data segment, which DS
// names during a plain call.
uint16_t offset_of(const void* p)
{
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// One call with AX, BX, CX and DX; the carry flag says it failed, and then
// AX holds the error code.
bool call(uint16_t& ax, uint16_t& bx, uint16_t& cx, uint16_t& dx)
{
    bool failed;
    // DOS takes arguments and returns results in the same registers, so all four are read and
    // written. The memory clobber makes the compiler store path strings and records before the
    // call and reload them after it.
    asm volatile("int $0x21"
                 : "=@ccc"(failed), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 :
                 : "memory");
    return failed;
}

// The same with DS set to segment for the call (DS:DX names the buffer).
bool call_with_ds(uint16_t segment, uint16_t& ax, uint16_t& bx, uint16_t& cx, uint16_t& dx)
{
    bool failed;
    // The segment travels in SI because AX to DX already carry the call. POP leaves the flags
    // alone, so the carry flag from DOS survives restoring DS.
    asm volatile("pushw %%ds\n\t"
                 "movw %w[segment], %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 : "=@ccc"(failed), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 : [segment] "S"(segment)
                 : "memory");
    return failed;
}

// DOS holds one transfer area address for the process, so both find calls set it again; searches
// with separate records can then be interleaved.
void set_transfer_area(find_data* record)
{
    uint16_t ax = 0x1A00, bx = 0, cx = 0, dx = offset_of(record);
    call(ax, bx, cx, dx);
}

}

int open_file(const char* path, uint8_t access, uint16_t* handle)
{
    // The access and sharing bits go into AL: access_read_write with deny_write is 0x22, which
    // makes AX 0x3D22.
    uint16_t ax = static_cast<uint16_t>(0x3D00 | access), bx = 0, cx = 0, dx = offset_of(path);
    if (call(ax, bx, cx, dx))
        return ax;
    *handle = ax;
    return 0;
}

// CX = 0: a file with no attributes.
int create_file(const char* path, bool only_new, uint16_t* handle)
{
    uint16_t ax = only_new ? 0x5B00 : 0x3C00, bx = 0, cx = 0, dx = offset_of(path);
    // AX holds the error code on failure and the new handle on success; a failure leaves *handle
    // untouched.
    if (call(ax, bx, cx, dx))
        return ax;
    *handle = ax;
    return 0;
}

int close_file(uint16_t handle)
{
    uint16_t ax = 0x3E00, bx = handle, cx = 0, dx = 0;
    // AX has no defined meaning after a successful close, so success is turned into 0 explicitly.
    return call(ax, bx, cx, dx) ? ax : 0;
}

int device_info(uint16_t handle, uint16_t* info)
{
    uint16_t ax = 0x4400, bx = handle, cx = 0, dx = 0;
    if (call(ax, bx, cx, dx))
        return ax;
    *info = dx;
    return 0;
}

int force_duplicate(uint16_t handle, uint16_t onto)
{
    uint16_t ax = 0x4600, bx = handle, cx = onto, dx = 0;
    return call(ax, bx, cx, dx) ? ax : 0;
}

int read_file(uint16_t handle, rt::mem_ref to, uint16_t count, uint16_t* done)
{
    // A successful read may deliver fewer bytes than count, and 0 at the end of the file, so
    // callers must look at *done.
    uint16_t ax = 0x3F00, bx = handle, cx = count, dx = static_cast<uint16_t>(to.offset);
    if (call_with_ds(to.segment, ax, bx, cx, dx))
        return ax;
    *done = ax;
    return 0;
}

int write_file(uint16_t handle, rt::mem_ref from, uint16_t count, uint16_t* done)
{
    // A write of 0 bytes would cut the file at the DOS file pointer.
    if (count == 0) {
        *done = 0;
        // Cutting a file is left to end_file_here, which issues the zero count deliberately.
        return 0;
    }
    // A full disk shows as *done below count with no error code, so a return of 0 alone does not
    // prove that everything was written.
    uint16_t ax = 0x4000, bx = handle, cx = count, dx = static_cast<uint16_t>(from.offset);
    if (call_with_ds(from.segment, ax, bx, cx, dx))
        return ax;
    *done = ax;
    return 0;
}

int seek_file(uint16_t handle, int32_t offset, uint8_t origin, int32_t* position)
{
    // The offset is split through an unsigned copy: -2 becomes 0xFFFFFFFE, giving CX 0xFFFF and DX
    // 0xFFFE. The new position returns in DX:AX, so DX 1 and AX 0x86A0 make 100000.
    uint32_t bits = static_cast<uint32_t>(offset);
    uint16_t ax = static_cast<uint16_t>(0x4200 | origin), bx = handle;
    uint16_t cx = static_cast<uint16_t>(bits >> 16), dx = static_cast<uint16_t>(bits);
    if (call(ax, bx, cx, dx))
        return ax;
    *position = static_cast<int32_t>((static_cast<uint32_t>(dx) << 16) | ax);
    return 0;
}

int delete_file(const char* path)
{
    uint16_t ax = 0x4100, bx = 0, cx = 0, dx = offset_of(path);
    return call(ax, bx, cx, dx) ? ax : 0;
}

int rename_file(const char* from, const char* to)
{
    // DS:DX the old name, ES:DI the new one; ES is the program's segment.
    uint16_t ax = 0x5600, dx = offset_of(from), di = offset_of(to);
    bool failed;
    // The helper has no DI operand, hence a separate call here. It relies on ES still being the
    // program's segment, which is why the functions that change ES restore it.
    asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax), "+d"(dx), "+D"(di) : : "memory", "bx", "cx");
    return failed ? ax : 0;
}

int find_first(const char* pattern, uint8_t attributes, find_data* record)
{
    set_transfer_area(record);
    uint16_t ax = 0x4E00, bx = 0, cx = attributes, dx = offset_of(pattern);
    return call(ax, bx, cx, dx) ? ax : 0;
}

int find_next(find_data* record)
{
    // The record must be the one an earlier find_first filled, with its reserved bytes unchanged,
    // since DOS resumes the search from them.
    set_transfer_area(record);
    uint16_t ax = 0x4F00, bx = 0, cx = 0, dx = 0;
    return call(ax, bx, cx, dx) ? ax : 0;
}

int allocate(uint16_t paragraphs, uint16_t* segment)
{
    uint16_t ax = 0x4800, bx = paragraphs, cx = 0, dx = 0;
    // A paragraph is 16 bytes. On failure DOS also reports the largest free block in BX, which is
    // dropped here.
    if (call(ax, bx, cx, dx))
        return ax;
    *segment = ax;
    return 0;
}

int release(uint16_t segment)
{
    uint16_t ax = 0x4900;
    bool failed;
    asm volatile("pushw %%es\n\t"
                 "movw %w[segment], %%es\n\t"
                 "int $0x21\n\t"
                 "popw %%es"
                 : "=@ccc"(failed), "+a"(ax)
                 : [segment] "S"(segment)
                 : "memory", "bx", "cx", "dx");
    return failed ? ax : 0;
}

void terminate(uint8_t status)
{
    uint16_t ax = static_cast<uint16_t>(0x4C00 | status);
    // Ends the process without flushing streams; exit does that before it calls this.
    asm volatile("int $0x21" : : "a"(ax));
    __builtin_unreachable();
}

// Double words first, then the odd bytes: DOSBox counts a repeated string
// instruction by the elements it moves.
void store(rt::mem_ref to, const void* from, uint16_t count)
{
    uint32_t source = reinterpret_cast<uintptr_t>(from), target = to.offset;
    // For a count of 11, n is 2 and rest is 3: eight bytes move as double words, then three
    // singly. The first repeat runs ECX down to 0, so rest waits in EDX to reload it.
    uint32_t n = count >> 2, rest = count & 3;
    asm volatile("pushw %%es\n\t"
                 "movw %w[segment], %%es\n\t"
                 "rep movsl\n\t"
                 "movl %[rest], %%ecx\n\t"
                 "rep movsb\n\t"
                 "popw %%es"
                 : "+S"(source), "+D"(target), "+c"(n)
                 : [segment] "a"(to.segment), [rest] "d"(rest)
                 : "memory");
}

void load(void* to, rt::mem_ref from, uint16_t count)
{
    uint32_t source = from.offset, target = reinterpret_cast<uintptr_t>(to);
    uint32_t n = count >> 2, rest = count & 3;
    // The mirror of store: only DS changes, as ES already names the program's segment for the
    // target.
    asm volatile("pushw %%ds\n\t"
                 "movw %w[segment], %%ds\n\t"
                 "rep movsl\n\t"
                 "movl %[rest], %%ecx\n\t"
                 "rep movsb\n\t"
                 "popw %%ds"
                 : "+S"(source), "+D"(target), "+c"(n)
                 : [segment] "a"(from.segment), [rest] "d"(rest)
                 : "memory");
}

void fill(rt::mem_ref to, uint8_t value, uint16_t count)
{
    uint32_t target = to.offset, n = count >> 2, rest = count & 3;
    // Repeats the byte in all four positions, so 0xAB becomes 0xABABABAB; its low byte in AL then
    // serves the odd bytes.
    uint32_t pattern = value * 0x01010101u;
    asm volatile("pushw %%es\n\t"
                 "movw %w[segment], %%es\n\t"
                 "rep stosl\n\t"
                 "movl %[rest], %%ecx\n\t"
                 "rep stosb\n\t"
                 "popw %%es"
                 : "+D"(target), "+c"(n)
                 : [segment] "d"(to.segment), "a"(pattern), [rest] "b"(rest)
                 : "memory");
}

// ZF is set before each repeated compare, so that a count of 0 compares equal.
bool equal(rt::mem_ref a, rt::mem_ref b, uint16_t count)
{
    uint32_t first = a.offset, second = b.offset, n = count >> 2, rest = count & 3;
    bool same;
    // A difference among the double words jumps past the byte compare with ZF clear, and the POPs
    // preserve ZF for the result. With a count of 3, n is 0, so only the three single bytes are
    // compared.
    asm volatile("pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "movw %w[a_segment], %%ds\n\t"
                 "movw %w[b_segment], %%es\n\t"
                 "cmpl %%eax, %%eax\n\t"
                 "repe cmpsl\n\t"
                 "jne 1f\n\t"
                 "movl %[rest], %%ecx\n\t"
                 "cmpl %%eax, %%eax\n\t"
                 "repe cmpsb\n"
                 "1:\n\t"
                 "popw %%es\n\t"
                 "popw %%ds"
                 : "=@ccz"(same), "+S"(first), "+D"(second), "+c"(n)
                 : [a_segment] "a"(a.segment), [b_segment] "d"(b.segment), [rest] "b"(rest)
                 : "memory");
    return same;
}

}
