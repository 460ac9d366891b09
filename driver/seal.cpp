// quex_seal FILE: appends the self-check trailer to a built executable,
// replacing the trailer that a previous seal left, if any. A build tool,
// run after every link of quex.
#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/seal_trailer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quex_seal FILE\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool read_failed = std::ferror(file) != 0;
    std::fclose(file);
    if (read_failed) {
        std::perror(argv[1]);
        return 1;
    }

    if (bytes.size() >= seal_trailer_size &&
        std::memcmp(&bytes[bytes.size() - seal_trailer_size], seal_marker, seal_marker_size) == 0)
        bytes.resize(bytes.size() - seal_trailer_size);

    seal_context context;
    seal_begin(&context);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t piece = bytes.size() - at < 32768 ? bytes.size() - at : 32768;
        seal_add(&context, &bytes[at], static_cast<std::uint16_t>(piece));
        at += piece;
    }
    const std::uint8_t* digest = seal_finish(&context);

    bytes.insert(bytes.end(), seal_marker, seal_marker + seal_marker_size);
    bytes.insert(bytes.end(), digest, digest + seal_digest_size);

    // Rewrite in place, so the file keeps its mode and owner.
    file = std::fopen(argv[1], "r+b");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
