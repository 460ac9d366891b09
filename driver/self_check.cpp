// The self-check: is the executable the one that the build sealed?
//
// The file is digested in one pass, holding back its last
// seal_trailer_size bytes at each step, so that when the end comes the
// held-back bytes are the trailer and everything before it has been
// digested. No size or seek is needed.
//
// It reads through the first self_check_chunk bytes of read_buffer only.
// Each page of the buffer costs a fault the first time it is written,
// and a run of one small file never touches the rest: reading the whole
// executable (72 KB) in chunks of the full buffer took 1.4% longer per
// run of one small file than in chunks of 16 KiB, three more reads
// included, and a buffer that holds it all in one read no less.
#include <cstring>

#include "driver/driver.h"
#include "driver/seal_trailer.h"

namespace {

// Whole blocks, and four pages, which stay in the first-level cache for
// the digest that follows the copy.
constexpr unsigned self_check_chunk = 16384;
static_assert(self_check_chunk <= read_buffer_size && self_check_chunk % 64 == 0);
// Every count handed to seal_add fits its 16 bits.
static_assert(self_check_chunk <= 65535);

}  // namespace

self_check_outcome self_check(const char* own_path)
{
    const int handle = open_own_executable(own_path);
    if (handle == -1)
        return check_unverifiable;

    seal_context context;
    seal_begin(&context);
    std::uint8_t tail[seal_trailer_size];
    std::size_t held = 0;
    int got;
    while ((got = read_raw(handle, read_buffer, self_check_chunk)) > 0) {
        const std::size_t count = static_cast<std::size_t>(got);
        const std::size_t total = held + count;
        if (total <= seal_trailer_size) {
            std::memcpy(tail + held, read_buffer, count);
            held = total;
            continue;
        }
        // Digest all but the newest seal_trailer_size bytes of tail+chunk.
        std::size_t release = total - seal_trailer_size;
        const std::size_t from_tail = release < held ? release : held;
        seal_add(&context, tail, static_cast<std::uint16_t>(from_tail));
        std::memmove(tail, tail + from_tail, held - from_tail);
        held -= from_tail;
        release -= from_tail;
        seal_add(&context, read_buffer, static_cast<std::uint16_t>(release));
        // What is left of the chunk fills the tail back up.
        std::memcpy(tail + held, read_buffer + release, count - release);
        held += count - release;
    }
    close_file(handle);

    const std::uint8_t* digest = seal_finish(&context);
    if (got < 0 || held < seal_trailer_size ||
        std::memcmp(tail, seal_marker, seal_marker_size) != 0)
        return check_unverifiable;
    if (std::memcmp(tail + seal_marker_size, digest, seal_digest_size) != 0)
        return check_altered;
    return check_verified;
}
