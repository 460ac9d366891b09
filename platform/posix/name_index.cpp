// The index of a folder's listing: a hash table of its upper-cased names,
// which finds an exact name and its case variants without a pass over the
// folder, for a run handed many names of one folder (xargs).
//
// The table hashes names with a key drawn afresh for each run from the
// system's randomness, so that no set of names, however chosen, lands in
// one chain of the table: names come from whoever may write the folder.
#include "platform/posix/layer.h"
#include "platform/path_text.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// This run's key, once drawn.
name_key run_key{};
bool run_key_ready = false;

// Mixes a 64-bit value well enough to stand in for randomness where the
// system gives none (splitmix64's finish).
std::uint64_t mixed(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15u;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}

}  // namespace

name_key draw_name_key()
{
    name_key key{};
    unsigned char bytes[16];
    bool drawn = false;
#if defined(__linux__)
    ssize_t got;
    do
        got = getrandom(bytes, sizeof bytes, GRND_NONBLOCK);
    while (got < 0 && errno == EINTR);
    drawn = got == static_cast<ssize_t>(sizeof bytes);
#endif
    if (!drawn) {
        const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            std::size_t have = 0;
            while (have < sizeof bytes) {
                const ssize_t part = read(fd, bytes + have, sizeof bytes - have);
                if (part < 0 && errno == EINTR)
                    continue;
                if (part <= 0)
                    break;
                have += static_cast<std::size_t>(part);
            }
            close(fd);
            drawn = have == sizeof bytes;
        }
    }
    if (drawn) {
        for (int i = 0; i < 8; i++) {
            key.k0 |= std::uint64_t{bytes[i]} << (8 * i);
            key.k1 |= std::uint64_t{bytes[8 + i]} << (8 * i);
        }
    } else {
        timespec wall{};
        timespec steady{};
        clock_gettime(CLOCK_REALTIME, &wall);
        clock_gettime(CLOCK_MONOTONIC, &steady);
        const std::uint64_t place = reinterpret_cast<std::uintptr_t>(&wall);
        key.k0 = mixed(static_cast<std::uint64_t>(wall.tv_sec) * 1000000000u +
                       static_cast<std::uint64_t>(wall.tv_nsec)) ^
                 mixed(place);
        key.k1 = mixed(static_cast<std::uint64_t>(getpid()) << 32 ^ static_cast<std::uint64_t>(steady.tv_nsec) ^
                       key.k0);
    }
    return key;
}

name_key run_name_key()
{
    if (!run_key_ready) {
        run_key = draw_name_key();
        run_key_ready = true;
    }
    return run_key;
}

namespace {

// The index's hash: SipHash-1-3 (one compression round per word, three to
// finish) over the upper-cased bytes, so that names that differ only in
// case meet, under a 128-bit key of this run. Without the key, names built
// to share one hash value would make every lookup a walk over all of them.
inline std::uint64_t rotate_left(std::uint64_t x, int bits)
{
    return (x << bits) | (x >> (64 - bits));
}

struct sip_state {
    std::uint64_t v0, v1, v2, v3;
};

inline void sip_round(sip_state* s)
{
    s->v0 += s->v1;
    s->v1 = rotate_left(s->v1, 13);
    s->v1 ^= s->v0;
    s->v0 = rotate_left(s->v0, 32);
    s->v2 += s->v3;
    s->v3 = rotate_left(s->v3, 16);
    s->v3 ^= s->v2;
    s->v0 += s->v3;
    s->v3 = rotate_left(s->v3, 21);
    s->v3 ^= s->v0;
    s->v2 += s->v1;
    s->v1 = rotate_left(s->v1, 17);
    s->v1 ^= s->v2;
    s->v2 = rotate_left(s->v2, 32);
}

inline void sip_absorb(sip_state* s, std::uint64_t word)
{
    s->v3 ^= word;
    sip_round(s);
    s->v0 ^= word;
}

}  // namespace

std::uint64_t name_hash(const name_key* key, const char* name, std::size_t size)
{
    sip_state s{key->k0 ^ 0x736f6d6570736575u, key->k1 ^ 0x646f72616e646f6du,
                key->k0 ^ 0x6c7967656e657261u, key->k1 ^ 0x7465646279746573u};
    std::uint64_t word = 0;
    std::size_t i = 0;
    for (; i < size; i++) {
        word |= std::uint64_t{static_cast<unsigned char>(upcase_ascii(name[i]))} << (8 * (i % 8));
        if (i % 8 == 7) {
            sip_absorb(&s, word);
            word = 0;
        }
    }
    // The last word carries the length's low byte in its top byte.
    word |= std::uint64_t{size & 0xff} << 56;
    sip_absorb(&s, word);
    s.v2 ^= 0xff;
    sip_round(&s);
    sip_round(&s);
    sip_round(&s);
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

namespace {

// The slot where a name's probe starts.
std::size_t home_slot(const char* name, std::size_t size, std::size_t slot_count)
{
    const name_key key = run_name_key();
    return static_cast<std::size_t>(name_hash(&key, name, size) % slot_count);
}

}  // namespace

bool index_listing(folder_listing* listing)
{
    if (listing->slots != nullptr)
        return true;
    // Open addressing, at most two thirds full, so that a probe ends soon
    // at an empty slot; no larger, since the table lives beside the names.
    const std::size_t slot_count = listing->count + listing->count / 2 + 16;
    auto* slots = static_cast<std::uint32_t*>(std::calloc(slot_count, sizeof(std::uint32_t)));
    if (slots == nullptr)
        return false;
    for (std::uint32_t offset = first_listed; offset < listing->size; offset = next_listed(listing, offset)) {
        const char* name = listing->bytes + offset;
        std::size_t at = home_slot(name, std::strlen(name), slot_count);
        while (slots[at] != 0)
            at = at + 1 < slot_count ? at + 1 : 0;
        slots[at] = offset;
    }
    listing->slots = slots;
    listing->slot_count = slot_count;
    return true;
}

std::size_t find_in_listing(const folder_listing* listing, const char* name, std::size_t size, std::uint32_t* found)
{
    if (size > platform_name_max)
        return 0;
    std::size_t count = 0;
    const std::size_t slot_count = listing->slot_count;
    for (std::size_t at = home_slot(name, size, slot_count); listing->slots[at] != 0;
         at = at + 1 < slot_count ? at + 1 : 0) {
        const std::uint32_t offset = listing->slots[at];
        if (same_ignoring_case(listing->bytes + offset, name, size)) {
            if (found != nullptr)
                found[count] = offset;
            count++;
        }
    }
    return count;
}
