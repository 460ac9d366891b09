// MD4 end to end: "-4" and "-5" switch the patterns to their right, and
// the one MD4 context of a run, used again for every file, gives the
// digests of an independent MD4 at block and chunk boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string abc_md4 = "a448017aaf21d8525fc10ae87aa6729d";
const std::string abc_md5 = "900150983cd24fb0d6963f7d28e17f72";
const std::string digest_md4 = "d9130a8164549fe818874806e1c7014b";
const std::string digest_md5 = "f96b697d7cb7938d525a2f31aaf161d0";
const std::string empty_md4 = "31d6cfe0d16ae931b73c59d7e0c089c0";

class Md4Run : public ::testing::Test {
protected:
    run_result quex(const std::vector<std::string>& args) const
    {
        return run_quex(args, folder.path());
    }
    temp_folder folder;
};

TEST_F(Md4Run, SwitchesActOnThePatternsToTheirRight)
{
    folder.write("a.dat", "abc");
    folder.write("b.dat", "message digest");
    folder.write("empty.dat", "");
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } rows[] = {
        {{"-nn", "-4", "a.dat", "-5", "b.dat"},
         md4_line(abc_md4, "a.dat") + md5_line(digest_md5, "b.dat"), quiet_start},
        {{"-nn", "a.dat", "-4"}, md5_line(abc_md5, "a.dat"), quiet_start},
        {{"-4", "-nn", "empty.dat"}, md4_line(empty_md4, "empty.dat"), quiet_start},
        // MD5 files between MD4 files go through the transform chosen at
        // start-up, here the one this host's processor allows.
        {{"-4", "b.dat", "-5", "a.dat", "b.dat", "-4", "a.dat", "-4", "b.dat"},
         md4_line(digest_md4, "b.dat") + md5_line(abc_md5, "a.dat") + md5_line(digest_md5, "b.dat") +
             md4_line(abc_md4, "a.dat") + md4_line(digest_md4, "b.dat"),
         std::string(startup_text) + processor_text},
    };
    for (const auto& row : rows) {
        std::string shown;
        for (const auto& a : row.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const run_result r = quex(row.args);
        EXPECT_RUN(r, row.out, row.err, 0);
    }
}

TEST_F(Md4Run, BlockAndChunkBoundariesGiveTheDigestsOfOpenSsl)
{
    const std::string oracle = "openssl dgst -md4 -provider legacy -provider default -r";
    // Longest first, so every later file starts from a context that has
    // already been through a long one.
    const std::vector<std::size_t> sizes = {2 * 57344 + 1, 57345, 57344, 57343, 65, 64, 63, 0};
    // Built by appending: g++ 12 warns wrongly on "f" + std::to_string(n).
    const auto name_for = [](std::size_t n) {
        std::string name = "f";
        return name.append(std::to_string(n));
    };
    std::string expected;
    std::vector<std::string> args = {"-nn", "-4"};
    for (std::size_t n : sizes) {
        const std::string name = name_for(n);
        const std::string hex = oracle_digest(oracle, folder.write(name, pattern_bytes(n)));
        if (hex.empty())
            GTEST_SKIP() << "OpenSSL with MD4 in its legacy provider is not available";
        expected += md4_line(hex, name);
        args.push_back(name);
    }
    const run_result r = quex(args);
    EXPECT_RUN(r, expected, quiet_start, 0);
}

}  // namespace
