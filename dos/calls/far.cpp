// dosmem.h: segments of conventional memory and the moves into and out of
// them, over the DOS calls and the streams.
#include <dosmem.h>
#include <errno.h>

#include "dos_calls.h"
#include "../libc/rt.h"

namespace {

rt::mem_ref start_of(far_segment segment)
{
    return rt::mem_ref{segment, 0};
}

// dosmem.h asks for counts of at most 65,535 bytes.
uint16_t limited(size_t count)
{
    return static_cast<uint16_t>(count);
}

}

far_segment far_alloc(unsigned short paragraphs)
{
    uint16_t segment = 0;
    int error = dos::allocate(paragraphs, &segment);
    if (error != 0) {
        errno = error;
        return 0;
    }
    return segment;
}

void far_free(far_segment segment)
{
    dos::release(segment);
}

size_t far_read(FILE* stream, far_segment to, size_t count)
{
    return rt::read_stream(stream, start_of(to), limited(count));
}

size_t far_write(FILE* stream, far_segment from, size_t count)
{
    size_t done = rt::write_stream(stream, start_of(from), limited(count));
    rt::end_call(stream);
    return done;
}

void far_store(far_segment to, const void* from, size_t count)
{
    dos::store(start_of(to), from, limited(count));
}

void far_load(void* to, far_segment from, size_t count)
{
    dos::load(to, start_of(from), limited(count));
}

void far_fill(far_segment to, int value, size_t count)
{
    dos::fill(start_of(to), static_cast<uint8_t>(value), limited(count));
}

int far_equal(far_segment a, far_segment b, size_t count)
{
    return dos::equal(start_of(a), start_of(b), limited(count));
}
