// Folders and entries that change while a run goes on, changed by
// quex_faulty between two patterns or between the search and the open, at
// the very point where another program could: each pattern takes its
// folder part as it stands when the pattern is taken, and an entry that
// was replaced after the search looked at it is not opened.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

run_result run_faulty(const std::vector<std::string>& env, const std::vector<std::string>& args,
                      const std::string& cwd)
{
    std::vector<std::string> all = env;
    const std::vector<std::string> faulty = target_command(QUEX_FAULTY);
    all.insert(all.end(), faulty.begin(), faulty.end());
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/usr/bin/env", all, cwd, 60);
}

const std::string digest_a = "0cc175b9c0f1b6a831c399e269772661";          // "a"
const std::string digest_abc = "900150983cd24fb0d6963f7d28e17f72";        // "abc"
const std::string digest_message = "f96b697d7cb7938d525a2f31aaf161d0";    // "message digest"

// Three patterns of one folder part; the folder that it names is replaced
// after the first: a link swapped for another (mv -T), the folder renamed
// away and another renamed into its place, and a folder of the typed name
// made beside the case variant that the first pattern found.
TEST(FolderChanges, EachPatternTakesTheFolderAsItStandsThen)
{
    const struct {
        const char* title;
        const char* first;   // what the folder A is called, or a link to it
        const char* renames;
        const char* shown;   // the folder part as printed
    } rows[] = {
        {"a link swapped", "link cur", "cur.tmp cur", "CUR/"},
        {"folders renamed", "cur", "cur cur.old B cur", "CUR/"},
        {"the typed name made", "Cur", "B cur", "CUR/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        temp_folder folder;
        const std::string at = folder.path() + "/";
        folder.write("A/big", "a");
        folder.write("A/common.txt", "a");
        folder.write("B/common.txt", "abc");
        folder.write("B/new.txt", "message digest");
        if (std::string(row.first) == "link cur") {
            ASSERT_EQ(symlink("A", (at + "cur").c_str()), 0);
            ASSERT_EQ(symlink("B", (at + "cur.tmp").c_str()), 0);
        } else {
            ASSERT_EQ(rename((at + "A").c_str(), (at + row.first).c_str()), 0);
        }
        const run_result r =
            run_faulty({"QUEX_RENAME_BEFORE_FIND=2", std::string("QUEX_RENAMES=") + row.renames},
                       {"-nn", "cur/big", "cur/new.txt", "cur/common.txt"}, folder.path());
        const std::string shown = row.shown;
        EXPECT_RUN(r,
                   md5_line(digest_a, shown + "big") + md5_line(digest_message, shown + "new.txt") +
                       md5_line(digest_abc, shown + "common.txt"),
                   quiet_start, 0);
    }
}

// A link that the search looked at, replaced by a link to another file
// before the open: no report line with the old file's size beside the new
// file's digest, but the open's error, as for an entry that has gone.
TEST(EntryChanges, ALinkReplacedBeforeTheOpenIsNotOpened)
{
    temp_folder folder;
    const std::string at = folder.path() + "/";
    folder.write("first", "message digest");
    folder.write("second", "abc");
    ASSERT_EQ(symlink("first", (at + "entry").c_str()), 0);
    ASSERT_EQ(symlink("second", (at + "entry.new").c_str()), 0);
    const run_result r = run_faulty({"QUEX_RENAME_BEFORE_OPEN=1", "QUEX_RENAMES=entry.new entry"},
                                    {"-nn", "-e", "entry"}, folder.path());
    EXPECT_RUN(r, "", quiet_start + "quex: error opening file entry\n" + none_found, 0);
}

}  // namespace
