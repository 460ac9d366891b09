// The messages and the end of a run where the file system fails: a name
// that holds a line feed, named in a message, takes the report line's
// escaped form; a close of standard output that fails where every write
// went through still ends the run with the write error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string abc_md5 = "900150983cd24fb0d6963f7d28e17f72";

run_result run_with_env(const std::string& program, const std::vector<std::string>& env,
                        const std::vector<std::string>& args, const std::string& cwd)
{
    std::vector<std::string> all = env;
    const std::vector<std::string> words = target_command(program);
    all.insert(all.end(), words.begin(), words.end());
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/usr/bin/env", all, cwd, 60);
}

TEST(MessageNames, ANameThatForgesAMessageIsEscapedInEveryMessage)
{
    temp_folder folder;
    const std::string forged = "r\nquex: error writing output";
    folder.write(forged, "abc");
    folder.write("plain.txt", "abc");
    const std::string escaped = "r\\nquex: error writing output";
    const std::string report = "\\" + abc_md5 + "  MD5  " + escaped + "\n";
    const struct {
        const char* name;
        std::vector<std::string> env;
        std::vector<std::string> args;
        std::string out;
        std::string message;
        int status;
    } rows[] = {
        {"a close that fails", {"QUEX_FAIL_CLOSE=1"}, {"-nn", "r*"}, report,
         "\\quex: error reading file " + escaped + "\n", 0},
        {"a close that fails, in the pipeline", {"QUEX_FAIL_CLOSE=1"}, {"r*"}, report,
         "\\quex: error reading file " + escaped + "\n", 0},
        {"an open that fails", {"QUEX_FAIL_OPEN=1"}, {"-nn", "r*"}, "",
         "\\quex: error opening file " + escaped + "\n" + none_found, 0},
        {"an open that fails, in the pipeline", {"QUEX_FAIL_OPEN=1"}, {"r*"}, "",
         "\\quex: error opening file " + escaped + "\n" + none_found, 0},
        {"a search without memory", {"QUEX_NO_MEMORY_FOR_FIND=1"}, {"-nn", "p\n\\q*"}, "",
         "\\quex: out of memory searching P\\n\\\\q*\n" + none_found, 2},
        {"a plain name, unchanged", {"QUEX_FAIL_OPEN=1"}, {"-nn", "plain.txt"}, "",
         "quex: error opening file plain.txt\n" + none_found, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const run_result r = run_with_env(QUEX_FAULTY, row.env, row.args, folder.path());
        const std::string start = row.args[0] == std::string("-nn") ? quiet_start
                                                                   : std::string(startup_text) + processor_text;
        EXPECT_RUN(r, row.out, start + row.message, row.status);
    }
}

TEST(OutputClose, AFailedCloseOfStandardOutputIsTheWriteError)
{
    temp_folder folder;
    folder.write("m.txt", "abc");
    std::string command = "exec";
    for (const std::string& word : target_command(QUEX_CLOSE_FAILS))
        command += " '" + word + "'";
    command += " -nn m.txt >out.txt";
    const run_result r = run_program("/bin/sh", {"-c", command}, folder.path());
    EXPECT_RUN(r, "", quiet_start + "quex: error writing output\n", 2);
    EXPECT_EQ(read_whole_file(folder.path() + "/out.txt"), md5_line(abc_md5, "m.txt"));
}

}  // namespace
