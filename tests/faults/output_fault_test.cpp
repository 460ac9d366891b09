// The messages and the end of a run where the file system fails: a name
// that holds a line feed, named in a message, takes the report line's
// escaped form, and one that holds any other control byte shows it as
// \xHH, so that no name can move a terminal's cursor or forge a message
// there; a close of standard output that fails where every write
// went through still ends the run with the write error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The MD5 digest of the three bytes "abc", the content of each file that these tests write.
const std::string abc_md5 = "900150983cd24fb0d6963f7d28e17f72";

// env(1) takes the leading NAME=value words as settings and the first word without "=" as the
// program, so env must come before the target's words, and args last.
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
    // Printed raw, this name would end one message after "r" and start a line that reads as quex's
    // own write error.
    const std::string forged = "r\nquex: error writing output";
    folder.write(forged, "abc");
    folder.write("plain.txt", "abc");
    const std::string escaped = "r\\nquex: error writing output";
    // The leading backslash marks a line whose name is escaped; it stands before the digest, not
    // before the name.
    const std::string report = "\\" + abc_md5 + "  MD5  " + escaped + "\n";
    // "r*" matches the forged name alone. A failed close still leaves the report line and status
    // 0, a failed open leaves no report, and only the search without memory ends with 2. The last
    // row keeps a plain name free of any escaping.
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
        // The expected start depends on the mode: rows without "-nn" go through the pipeline,
        // which prints the longer opening text.
        const std::string start = row.args[0] == std::string("-nn") ? quiet_start
                                                                   : std::string(startup_text) + processor_text;
        EXPECT_RUN(r, row.out, start + row.message, row.status);
    }
}

TEST(MessageNames, NoControlByteOfANameReachesStandardErrorRaw)
{
    const struct {
        const char* name;
        // A \x escape in a literal takes in every hex digit after it, so a new row whose next
        // character is 0-9 or a-f needs the literal split there.
        std::string stored;
        // Bytes 0x80 to 0x9f are escaped unless they belong to a whole UTF-8 letter: e2 82 ac
        // stays, while the cut e2 9b keeps e2 and shows \x9b. A backslash is doubled only in a
        // name that is escaped for another reason, so tab, backslash, h gives \x09\\h, but m\n
        // typed with a real backslash stays as it is.
        std::string said;  // the name in the message; escaped where the message begins with '\\'
        bool escaped;
    } rows[] = {
        {"a forged message", "a\x1b[1G\x1b[2Kquex: no files found to process",
         "a\\x1b[1G\\x1b[2Kquex: no files found to process", true},
        {"a window title", "t\x1b]0;owned\x07", "t\\x1b]0;owned\\x07", true},
        {"backspace and delete", "b\x08\x7f", "b\\x08\\x7f", true},
        {"a C1 byte alone", "c\x9b[2J", "c\\x9b[2J", true},
        {"a C1 control in UTF-8", "d\xc2\x9b[2J", "d\\xc2\\x9b[2J", true},
        {"a tab and a backslash", "g\t\\h", "g\\x09\\\\h", true},
        {"a line feed", "i\nj", "i\\nj", true},
        {"a C1 byte after a cut sequence", "k\xe2\x9b", "k\xe2\\x9b", true},
        {"a C1 byte in an encoded surrogate", "l\xed\xa0\x80", "l\xed\xa0\\x80", true},
        {"letters in UTF-8, unchanged", "e\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "e\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", false},
        {"a Latin-1 letter, unchanged", "f\xe9", "f\xe9", false},
        {"a backslash alone, unchanged", "m\\n", "m\\n", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row leaves "*" one file to match, so the single failed open is
        // that of this row's name.
        temp_folder folder;
        folder.write(row.stored, "abc");
        const run_result r = run_with_env(QUEX_FAULTY, {"QUEX_FAIL_OPEN=1"}, {"-nn", "*"}, folder.path());
        const std::string message = std::string(row.escaped ? "\\" : "") + "quex: error opening file " + row.said + "\n";
        EXPECT_RUN(r, "", quiet_start + message + none_found, 0);
    }
}

TEST(OutputClose, AFailedCloseOfStandardOutputIsTheWriteError)
{
    temp_folder folder;
    folder.write("m.txt", "abc");
    // The shell is needed for the redirection, and exec puts the program in its place, so the
    // status is the program's own. Each word is put in single quotes and so must hold none itself.
    std::string command = "exec";
    for (const std::string& word : target_command(QUEX_CLOSE_FAILS))
        command += " '" + word + "'";
    command += " -nn m.txt >out.txt";
    const run_result r = run_program("/bin/sh", {"-c", command}, folder.path());
    EXPECT_RUN(r, "", quiet_start + "quex: error writing output\n", 2);
    // The whole report line in the file shows that the write went through and that the close alone
    // caused the error.
    EXPECT_EQ(read_whole_file(folder.path() + "/out.txt"), md5_line(abc_md5, "m.txt"));
}

}  // namespace
