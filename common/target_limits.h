// Limits that differ between the targets. This is the one place in the
// programs' code that knows which target it is built for.
#ifndef TARGET_LIMITS_H
#define TARGET_LIMITS_H

#include <stdint.h>

#if defined(KIT_TARGET_DOS)
// Real-mode DOS: a transfer count is a 16-bit int and the working buffers
// are small, so that they fit beside the code in the program's segment.
static const int32_t work_buffer_size = 512;
static const int32_t max_transfer = 65535;
static const int32_t max_clear_size = 32767;
// A copy moves its bytes through one data block of this size at a time.
static const int32_t copy_chunk_size = 32768;
// DOS keeps 8 characters of a name and 3 of its extension: longer names
// that agree in those reach one file.
static const bool names_cut_to_8_3 = true;
// The runtime's own streams are the file window (file_window.h): bytes are
// read in place from their buffers.
static const bool reads_in_place = true;
// The progress line's clock is the BIOS's, 18.2 ticks a second: an update
// every fifth of a second or so.
static const uint32_t progress_update_ticks = 4;
#else
static const int32_t work_buffer_size = 4096;
static const int32_t max_transfer = INT32_MAX;
static const int32_t max_clear_size = INT32_MAX;
static const int32_t copy_chunk_size = 65536;
static const bool names_cut_to_8_3 = false;
static const bool reads_in_place = true;
// The progress line's clock counts milliseconds.
static const uint32_t progress_update_ticks = 250;
#endif

// The system whose rules for names apply (file_names.h).
enum class name_system { dos, windows, posix };
#if defined(KIT_TARGET_DOS)
static const name_system this_name_system = name_system::dos;
#elif defined(KIT_TARGET_WIN32)
static const name_system this_name_system = name_system::windows;
#else
static const name_system this_name_system = name_system::posix;
#endif

#endif
