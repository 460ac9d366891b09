// The self-check of the executable: a sealed copy verifies silently, an
// altered one stops the run, one without its seal says so and goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "test_support.h"

namespace {

const std::string quiet = "Not checking processor type.\n\n";

class SelfCheck : public ::testing::Test {
protected:
    // Writes bytes as an executable copy of quex in the folder.
    std::string install(const std::string& bytes, const std::string& name = "quex") const
    {
        const std::string path = folder.write("bin/" + name, bytes);
        chmod(path.c_str(), 0755);
        return path;
    }
    // Runs a copy of quex, through the emulator of a cross build.
    run_result run(const std::string& program, const std::vector<std::string>& args) const
    {
        return run_target(program, args, folder.path());
    }
    // Runs a program of the build machine.
    run_result run_host(const std::string& program, const std::vector<std::string>& args) const
    {
        return run_program(program, args, folder.path());
    }
    temp_folder folder;
    const std::string built = read_whole_file(QUEX_BINARY);
};

TEST_F(SelfCheck, SealedCopyVerifiesSilently)
{
    const std::string copy = install(built);
    const run_result r = run(copy, {"-nn", "nothing"});
    EXPECT_EQ(r.err, quiet_start + none_found);
    EXPECT_EQ(r.status, 0);

    // Found through PATH under a bare name: the system's record of the
    // executable is used, not argv[0].
    // Under qemu-user, which does not search PATH, the emulator gives quex
    // the bare name as argv[0] instead.
    const std::string command = "PATH='" + folder.path() + "/bin':\"$PATH\" exec quex -nn nothing";
    const run_result bare =
        under_emulator()
            ? run_host(target_command(copy).front(), {"-0", "quex", copy, "-nn", "nothing"})
            : run_host("/bin/sh", {"-c", command});
    EXPECT_EQ(bare.err, quiet_start + none_found);
}

// The check reads the executable in chunks of 16384 bytes and holds back
// the last 32: a last chunk of 1 to 31 bytes leaves part of the trailer in
// the chunk before, one of none ends the file on a chunk's end, and a copy
// padded to such a size still verifies. The digest deals the bytes to its
// stripes in pieces of 512: the bytes before the trailer may end on a
// piece's end, one byte into a piece or one short of it, or in the last
// piece of a round of four.
TEST_F(SelfCheck, SealedCopyOfAnySizeVerifies)
{
    const std::size_t chunk = 16384;
    const std::string unsealed = built.substr(0, built.size() - 32);
    for (const std::size_t past_a_chunk : {0u, 1u, 31u, 32u, 33u, 32u + 511, 32u + 512, 32u + 513, 32u + 2047}) {
        SCOPED_TRACE(past_a_chunk);
        // Bytes after the end of an executable's image are never loaded.
        const std::size_t sealed_size = (unsealed.size() / chunk + 2) * chunk + past_a_chunk;
        const std::string padding(sealed_size - 32 - unsealed.size(), '\0');
        const std::string copy = install(unsealed + padding);
        ASSERT_EQ(run_host(QUEX_SEAL, {copy}).status, 0);
        ASSERT_EQ(read_whole_file(copy).size(), sealed_size);
        const run_result r = run(copy, {"-nn", "nothing"});
        EXPECT_EQ(r.err, startup_text + quiet + none_found);
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(SelfCheck, AlteredCopyStopsTheRun)
{
    // A byte of a text that runs only after the check: the usage text.
    std::string altered = built;
    const std::size_t at = altered.find("display this Help");
    ASSERT_NE(at, std::string::npos);
    altered[at] = 'D';
    const std::string copy = install(altered);
    for (const auto& args : {std::vector<std::string>{}, {"-h"}, {"-nn", "x"}}) {
        const run_result r = run(copy, args);
        EXPECT_RUN(r, "", std::string(startup_text) + "quex: program has been modified\n", 1);
    }
}

TEST_F(SelfCheck, CopyWithoutSealCannotBeVerified)
{
    const std::string unsealed = built.substr(0, built.size() - 32);
    const std::string copy = install(unsealed);
    const run_result r = run(copy, {"-nn", "nothing"});
    EXPECT_EQ(r.err, startup_text + std::string("quex: integrity cannot be verified\n\n") + quiet +
                         none_found);
    EXPECT_EQ(r.status, 0);
    const run_result usage = run(copy, {});
    EXPECT_EQ(usage.err.rfind(startup_text + std::string("quex: integrity cannot be verified\n\nQuex ["), 0), 0u);
    EXPECT_EQ(usage.status, 0);
}

TEST_F(SelfCheck, StrippedCopyCannotBeVerified)
{
    // The target's strip: the build machine's refuses a foreign executable.
    if (!program_exists(QUEX_STRIP))
        GTEST_SKIP() << QUEX_STRIP << " is not installed";
    const std::string copy = install(built);
    ASSERT_EQ(run_host("/usr/bin/env", {QUEX_STRIP, copy}).status, 0);
    const run_result r = run(copy, {"-nn", "nothing"});
    EXPECT_EQ(r.err, startup_text + std::string("quex: integrity cannot be verified\n\n") + quiet +
                         none_found);
}

// The bytes of a digest written in hex.
std::string from_hex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

TEST_F(SelfCheck, TrailerIsTheMarkerThenTheMd4OfTheStripesDigests)
{
    // The format that the README documents, with OpenSSL as the oracle
    // for each digest: pieces of 512 bytes dealt to four stripes in turn,
    // each stripe's MD4, and the MD4 of the four.
    const std::string md4 = "openssl dgst -md4 -provider legacy -provider default -r";
    const unsigned char marker[16] = {'Q',  'U',  'E',  'X',  0x00, 0x5e, 0xa1, 0xed,
                                      0x01, 0x05, 0xc3, 0x7f, 0x12, 0x9b, 0x00, 0xff};
    ASSERT_GT(built.size(), 32u);
    const std::string trailer = built.substr(built.size() - 32);
    EXPECT_EQ(trailer.substr(0, 16), std::string(reinterpret_cast<const char*>(marker), 16));
    const std::string unsealed = built.substr(0, built.size() - 32);
    std::string stripes[4];
    for (std::size_t at = 0; at < unsealed.size(); at += 512)
        stripes[at / 512 % 4] += unsealed.substr(at, 512);
    std::string digests;
    for (int i = 0; i < 4; i++) {
        const std::string hex = oracle_digest(md4, folder.write("stripe" + std::to_string(i), stripes[i]));
        if (hex.empty())
            GTEST_SKIP() << "OpenSSL with MD4 in its legacy provider is not available";
        digests += from_hex(hex);
    }
    const std::string hex = oracle_digest(md4, folder.write("digests", digests));
    EXPECT_EQ(to_hex(reinterpret_cast<const std::uint8_t*>(trailer.data()) + 16, 16), hex);
}

TEST_F(SelfCheck, SealingAgainReplacesTheTrailer)
{
    const std::string copy = install(built);
    ASSERT_EQ(run_host(QUEX_SEAL, {copy}).status, 0);
    EXPECT_EQ(read_whole_file(copy), built);
    const std::string unsealed = install(built.substr(0, built.size() - 32), "other");
    ASSERT_EQ(run_host(QUEX_SEAL, {unsealed}).status, 0);
    EXPECT_EQ(read_whole_file(unsealed), built);
}

}  // namespace
