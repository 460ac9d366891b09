// The self-check: is the executable the one that the build sealed?
//
// The file is digested in one pass, holding back its last
// seal_trailer_size bytes at each step, so that when the end comes the
// held-back bytes are the trailer and everything before it has been
// digested. No size or seek is needed. The bytes held back move to the
// front of the buffer and the next read lands behind them, so that each
// step digests a whole number of the seal's rounds, all through its lanes,
// and only the last, short one has pieces to take one stripe at a time.
//
// It reads through the first self_check_chunk + seal_trailer_size bytes
// of read_buffer only.
// Each page of the buffer costs a fault the first time it is written,
// and a run of one small file never touches the rest: reading the whole
// executable (72 KB) in chunks of the full buffer took 1.4% longer per
// run of one small file than in chunks of 16 KiB, three more reads
// included, and a buffer that holds it all in one read no less.
#include <cstring>

#include "driver/driver.h"
#include "driver/seal_trailer.h"

namespace {

// Whole rounds of the seal, and with the bytes held back no more than
// four pages, which stay in the first-level cache for the digest that
// follows the copy.
constexpr unsigned self_check_chunk = 7 * seal_round_size;
static_assert(self_check_chunk + seal_trailer_size <= 16384 && self_check_chunk % seal_round_size == 0);
static_assert(self_check_chunk + seal_trailer_size <= read_buffer_size);
// Every count handed to seal_add fits its 16 bits.
static_assert(self_check_chunk + seal_trailer_size <= 65535);

}  // namespace

self_check_outcome self_check(const char* own_path)
{
    const int handle = open_own_executable(own_path);
    if (handle == -1)
        return check_unverifiable;

    seal_context context;
    seal_begin(&context);
    // read_buffer holds the bytes held back, then the chunk read behind
    // them: once there are more than the trailer's size, all but the last
    // seal_trailer_size are digested, and those move to the front.
    std::size_t held = 0;
    int got;
    while ((got = read_raw(handle, read_buffer + held,
                           static_cast<unsigned>(self_check_chunk + seal_trailer_size - held))) > 0) {
        const std::size_t total = held + static_cast<std::size_t>(got);
        if (total <= seal_trailer_size) {
            held = total;
            continue;
        }
        const std::size_t release = total - seal_trailer_size;
        seal_add(&context, read_buffer, static_cast<std::uint16_t>(release));
        std::memmove(read_buffer, read_buffer + release, seal_trailer_size);
        held = seal_trailer_size;
    }
    close_file(handle);

    const std::uint8_t* digest = seal_finish(&context);
    const std::uint8_t* tail = read_buffer;
    if (got < 0 || held < seal_trailer_size ||
        std::memcmp(tail, seal_marker, seal_marker_size) != 0)
        return check_unverifiable;
    if (std::memcmp(tail + seal_marker_size, digest, seal_digest_size) != 0)
        return check_altered;
    return check_verified;
}
