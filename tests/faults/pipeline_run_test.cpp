// Whole runs through the pipeline against the path that takes one file at
// a time ("-nn"): over a tree of many files of mixed sizes, the same
// report lines in the same order and the same messages in the same
// places, on each stream apart and with both streams in one file; and with
// a low limit on open descriptors, no message that a run with a higher
// one would not write. quex runs with the lanes that this machine gives
// it; quex_faulty (QUEX_LANES) with three workers of sixteen lanes and
// of five, through each lane form that this machine can run, so that files
// lie side by side in every form on any machine.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/digest_engine.h"
#include "lanes/lanes.h"
#include "md5/md5.h"
#include "test_support.h"

namespace {

constexpr std::size_t chunk = 57344;

// Bytes of a file of its own: the pattern shifts with the file's number,
// so that two files of one size differ and a digest given to the wrong
// file shows.
std::string file_bytes(std::size_t size, unsigned number)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i++)
        bytes[i] = static_cast<char>((i + 37 * number) % 251);
    return bytes;
}

// The sizes of the tree: every edge of a block and of a chunk, then sizes
// from a fixed seed up to 300,000 bytes, and a few files of several MiB
// early in the order, which the files after them must not wait for.
std::vector<std::size_t> tree_sizes()
{
    std::vector<std::size_t> sizes{3 * 1024 * 1024 + 17, 0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128,
                                   chunk - 1, chunk, chunk + 1, 2 * chunk - 1, 2 * chunk,
                                   2 * chunk + 1, 5 * 1024 * 1024, 7 * chunk + 63};
    std::uint32_t state = 12345;
    for (int i = 0; i < 70; i++) {
        state = state * 1103515245u + 12345u;
        sizes.push_back((state >> 8) % 300000);
    }
    sizes.push_back(4 * 1024 * 1024 + 1);
    return sizes;
}

// A tree of files: top/F000.DAT... and top/sub/F000.B..., numbered in the
// order of their sizes.
struct file_tree {
    temp_folder folder;
    std::vector<std::string> names;

    explicit file_tree(const std::vector<std::size_t>& sizes)
    {
        unsigned number = 0;
        for (std::size_t size : sizes) {
            char name[32];
            std::snprintf(name, sizeof name, number % 3 == 2 ? "sub/F%03u.B" : "F%03u.DAT", number);
            folder.write(name, file_bytes(size, number));
            names.push_back(name);
            number++;
        }
    }
};

// The streams of a run with its start (the start-up texts and the
// processor lines) cut off, which differs between "-nn" and no option.
struct run_texts {
    std::string out;
    std::string err;
    std::string both;  // the two streams into one file
    int status = -1;
};

std::string cut_start(const std::string& text, const std::string& start)
{
    EXPECT_EQ(text.substr(0, start.size()), start);
    return text.substr(0, start.size()) == start ? text.substr(start.size()) : text;
}

// Runs program (QUEX_BINARY or QUEX_FAULTY) with args, each stream apart,
// then both into one file, under /bin/sh with the shell text before it
// (such as "ulimit -n 16 &&"). The environment words come before it.
run_texts run_both_ways(const std::string& program, const std::vector<std::string>& env,
                        const std::string& before, const std::vector<std::string>& args,
                        const std::string& cwd, const std::string& start)
{
    const std::string command = shell_command(before, env, program, args);

    run_texts texts;
    const run_result apart = run_program("/bin/sh", {"-c", command}, cwd, 120);
    texts.out = apart.out;
    texts.err = cut_start(apart.err, start);
    texts.status = apart.status;
    // The file lies outside the tree, which the patterns search.
    const temp_folder log_folder;
    const std::string log = log_folder.path() + "/both.log";
    const run_result together = run_program("/bin/sh", {"-c", command + " >'" + log + "' 2>&1"}, cwd, 120);
    texts.both = cut_start(read_whole_file(log), start);
    EXPECT_EQ(together.status, 0);
    return texts;
}

const std::string lanes_start = std::string(startup_text) + processor_text;

// The lane forms that quex_faulty can run on this machine, by the names
// that QUEX_FAULT_LANE_FORM takes: of the rows of MD5's table (MD4's has
// the same names), the widest of each instruction set, the widest of the
// scalar ones and the portable one; the rows of fewer groups run the same
// code, which the lane suite checks at every lane count.
std::vector<std::string> lane_forms_here()
{
    std::vector<std::string> forms;
    const std::uint32_t features = processor_lane_features();
    const digest_engine* engine = &md5_digest_engine;
    for (int i = 0; i < engine->lane_form_count; i++) {
        const lane_form* row = engine->lane_forms[i];
        const bool first_of_its_needs = i == 0 || engine->lane_forms[i - 1]->needs != row->needs;
        const bool last = i == engine->lane_form_count - 1;
        if ((row->needs & ~features) == 0 && (first_of_its_needs || last))
            forms.emplace_back(row->name);
    }
#if QUEX_FAULT_SIMDE
    forms.push_back("avx512-simde");
#endif
    return forms;
}

void expect_same(const run_texts& lanes, const run_texts& serial)
{
    EXPECT_EQ(lanes.out, serial.out) << "(standard output)";
    EXPECT_EQ(lanes.err, serial.err) << "(standard error)";
    EXPECT_EQ(lanes.both, serial.both) << "(both streams in one file)";
    EXPECT_EQ(lanes.status, serial.status) << "(status)";
}

// Both algorithms, files found twice, a pattern that matches nothing, the
// extended lines, and two files that others hold locked, so that messages
// stand between the report lines.
const std::vector<std::string> tree_args{"-e", "*.DAT", "-4", "sub/*", "*.dat", "-5", "sub/F00*",
                                         "nothing.*", "F00?.DAT"};

std::vector<std::string> with_serial(std::vector<std::string> args)
{
    args.insert(args.begin(), "-nn");
    return args;
}

TEST(PipelineRun, ManyFilesGiveWhatOneAtATimeGives)
{
    const file_tree tree(tree_sizes());
    const std::string cwd = tree.folder.path();
    const int held_a = open((cwd + "/F004.DAT").c_str(), O_RDONLY);
    const int held_b = open((cwd + "/sub/F014.B").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held_a, LOCK_EX), 0);
    ASSERT_EQ(flock(held_b, LOCK_EX), 0);

    const run_texts serial = run_both_ways(QUEX_BINARY, {}, "", with_serial(tree_args), cwd, quiet_start);
    EXPECT_NE(serial.err.find("quex: error opening file F004.DAT\n"), std::string::npos);
    EXPECT_NE(serial.err.find("quex: error opening file SUB/F014.B\n"), std::string::npos);

    {
        SCOPED_TRACE("quex with this machine's lanes");
        expect_same(run_both_ways(QUEX_BINARY, {}, "", tree_args, cwd, lanes_start), serial);
    }
    // Each lane form that quex_faulty can run here, at widths that fill
    // it, take it in groups and leave lanes of it empty.
    for (const std::string& form : lane_forms_here()) {
        const std::string form_env = "QUEX_FAULT_LANE_FORM=" + form;
        {
            SCOPED_TRACE("three workers of sixteen lanes, " + form);
            expect_same(run_both_ways(QUEX_FAULTY, {"QUEX_LANES=16", form_env}, "", tree_args, cwd, lanes_start),
                        serial);
        }
        {
            // A read short of a block leaves part of one in the context, which
            // the next chunk must complete before the lanes take it.
            SCOPED_TRACE("sixteen lanes and every read short of a block, " + form);
            expect_same(run_both_ways(QUEX_FAULTY,
                                      {"QUEX_LANES=16", form_env, "QUEX_SHORT_READ=*", "QUEX_SHORT_READ_BYTES=4099"},
                                      "", tree_args, cwd, lanes_start),
                        serial);
        }
        {
            SCOPED_TRACE("three workers of five lanes, " + form);
            expect_same(run_both_ways(QUEX_FAULTY, {"QUEX_LANES=5", form_env}, "", tree_args, cwd, lanes_start),
                        serial);
        }
        {
            // The ring fills behind the files of megabytes, and wraps.
            SCOPED_TRACE("three workers of five lanes and a ring of 64 jobs, " + form);
            expect_same(run_both_ways(QUEX_FAULTY, {"QUEX_LANES=5", "QUEX_RING_JOBS=64", form_env}, "", tree_args,
                                      cwd, lanes_start),
                        serial);
        }
    }
    close(held_a);
    close(held_b);
}

// Far more files than descriptors: a file whose open fails for want of
// them is opened again once the files before it are closed, and a search
// likewise, so that no "error opening file" or missing file appears.
TEST(PipelineRun, ALowDescriptorLimitGivesNoFalseMessage)
{
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 150; i++)
        sizes.push_back(i % 7 == 0 ? 2 * chunk + static_cast<std::size_t>(i) : 100 * static_cast<std::size_t>(i));
    const file_tree tree(sizes);
    const std::string cwd = tree.folder.path();
    // One pattern per file below a folder, so that each search opens
    // folders of its own, besides the patterns over whole folders.
    std::vector<std::string> args{"*", "sub/*", "-4", "*.DAT"};
    for (std::size_t i = 0; i < tree.names.size(); i += 3)
        args.push_back(tree.names[i]);
    for (std::size_t i = 2; i < tree.names.size(); i += 3)
        args.push_back(tree.names[i]);

    const run_texts serial = run_both_ways(QUEX_BINARY, {}, "", with_serial(args), cwd, quiet_start);
    EXPECT_EQ(serial.err, "");
    const std::string limit = "ulimit -n 16 &&";
    {
        SCOPED_TRACE("quex with this machine's lanes");
        expect_same(run_both_ways(QUEX_BINARY, {}, limit, args, cwd, lanes_start), serial);
    }
    {
        SCOPED_TRACE("three workers of sixteen lanes");
        expect_same(run_both_ways(QUEX_FAULTY, {"QUEX_LANES=16"}, limit, args, cwd, lanes_start),
                    serial);
    }
}

// The two faults of an open in one run: a file that another program holds
// locked, whose open fails, beside workers that find no descriptor at all
// (the double's, or a real limit that the workers' lanes outnumber). The
// failed open is no close that brings a descriptor: the workers hand the
// rest back, the main thread opens them, and the run ends with the lines
// of the run of one file at a time, not waiting for ever.
TEST(PipelineRun, AFailedOpenBesideWorkersWithoutDescriptors)
{
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 60; i++)
        sizes.push_back(i % 9 == 0 ? 3 * chunk + static_cast<std::size_t>(i) : 700 * static_cast<std::size_t>(i));
    const file_tree tree(sizes);
    const std::string cwd = tree.folder.path();
    const int held = open((cwd + "/F004.DAT").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const std::vector<std::string> args{"*.DAT", "sub/*", "F00?.DAT"};
    const run_texts serial = run_both_ways(QUEX_BINARY, {}, "", with_serial(args), cwd, quiet_start);
    EXPECT_NE(serial.err.find("quex: error opening file F004.DAT\n"), std::string::npos);
    const struct {
        const char* name;
        std::vector<std::string> env;
        const char* before;
    } cases[] = {
        {"no descriptor for any worker", {"QUEX_LANES=4", "QUEX_WORKERS=3", "QUEX_EMFILE_ON_WORKERS=1"}, ""},
        {"no descriptor for one worker, of two", {"QUEX_LANES=8", "QUEX_WORKERS=2", "QUEX_EMFILE_OPEN=2,3,4,5,6"}, ""},
        {"a limit below the lanes", {"QUEX_LANES=16", "QUEX_WORKERS=3"}, "ulimit -n 16 &&"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_same(run_both_ways(QUEX_FAULTY, c.env, c.before, args, cwd, lanes_start), serial);
    }
    close(held);
}

// Thousands of files of no more than a block, through a ring that they
// fill many times over: every wait of the main thread (the ring full, the
// files in flight at their limit, the end) is for files that the workers
// hold, and each comes to its end.
TEST(PipelineRun, ManyTinyFilesThroughASmallRing)
{
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 3000; i++)
        sizes.push_back(static_cast<std::size_t>(i * 37 % 100));
    const file_tree tree(sizes);
    const std::string cwd = tree.folder.path();
    const std::vector<std::string> args{"*", "-4", "sub/*"};
    const run_texts serial = run_both_ways(QUEX_BINARY, {}, "", with_serial(args), cwd, quiet_start);
    for (const char* workers : {"QUEX_WORKERS=2", "QUEX_WORKERS=5"}) {
        SCOPED_TRACE(workers);
        expect_same(run_both_ways(QUEX_FAULTY, {"QUEX_LANES=3", workers, "QUEX_RING_JOBS=64"}, "", args, cwd,
                                  lanes_start),
                    serial);
    }
}

}  // namespace

namespace {

// What a worker is handed is an entry that the search found, opened later
// on the worker's thread: each case changes the tree, or the descriptors,
// between the search and that open. Files D/F0.DAT to D/F5.DAT of 5,000
// bytes each, and a folder E whose files of the same names hold other
// bytes; two workers (on one processor the main thread opens every file).
// F0 is opened by the main thread (the first file), the rest by the
// workers. Files this small wait to be handed over until the run's
// searches are over (a hand-over takes 32 of them), so every entry has
// been found before any worker opens one. The opens are numbered over the
// run (the double's count): the second is the first that a worker makes,
// whichever file it is for, so each fault falls between every search and
// every worker's open.
struct found_entry_case {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> patterns;
    // The files whose opens are to fail ("error opening file"); none when
    // every file gives what the run of one file at a time gives on the
    // tree as it was.
    std::vector<std::string> fails;
    // Commands that make the tree that the run of one file at a time is to
    // see, where a file's open comes after a change and is to see it.
    std::string changed_tree = "";
    // Commands that shape the tree for both runs.
    std::string shaped_tree = "";
};

// The lines of a serial run without the report line of path (and its
// extended line and the empty line after it, which follow it).
std::string without_file(const std::string& out, const std::string& path, bool extended)
{
    const std::string tail = "  MD5  " + path + "\n";
    const std::size_t at = out.find(tail);
    if (at == std::string::npos)
        return out;
    const std::size_t start = out.rfind('\n', at) == std::string::npos ? 0 : out.rfind('\n', at) + 1;
    std::size_t end = at + tail.size();
    if (extended)
        end = out.find("\n\n", end) + 2;
    return out.substr(0, start) + out.substr(end);
}

// Every open from the second to the hundredth, for a worker's retries.
std::string every_open_but_the_first()
{
    std::string calls;
    for (int call = 2; call <= 100; call++)
        calls.append(call > 2 ? "," : "").append(std::to_string(call));
    return calls;
}

TEST(PipelineRun, AWorkerOpensTheEntryThatTheSearchFound)
{
    const std::string two = "QUEX_WORKERS=2";
    const found_entry_case cases[] = {
        // The folder moves away and another takes its name while its
        // files wait: they open in the folder that the search read.
        {"a folder replaced while its files are queued",
         {"QUEX_LANES=1", two, "QUEX_RENAME_BEFORE_OPEN=2", "QUEX_RENAMES=D D.GONE E D"},
         {"D/*"},
         {}},
        // Each pattern lists a folder of its own; the main thread lets go
        // of the folder before while files of it are still to be opened.
        {"the main thread moving on to other folders", {"QUEX_LANES=1", two}, {"D/*", "E/*", "D/F3.DAT"}, {}},
        // Another file put at an entry's name between the search and the
        // open. The folder listed the entry as a regular file, and the
        // search left it unasked: the file at the name when the worker
        // opens it is the one digested, and its own status goes with its
        // digest, as a run of one file at a time gives it on the changed
        // tree.
        {"an entry replaced between the search and the open",
         {"QUEX_LANES=1", two, "QUEX_RENAME_BEFORE_OPEN=2", "QUEX_RENAMES=E/F2.DAT D/F2.DAT"},
         {"D/*"},
         {},
         "mv E/F2.DAT D/F2.DAT &&"},
        // An entry that the search looks at, a link: another file put at
        // its name fails the open, rather than pair one file's status with
        // another's digest.
        {"a link replaced between the search and the open",
         {"QUEX_LANES=1", two, "QUEX_RENAME_BEFORE_OPEN=2", "QUEX_RENAMES=E/F2.DAT D/F2.DAT"},
         {"D/*"},
         {"D/F2.DAT"},
         "",
         "mkdir T && mv D/F2.DAT T/ && ln -s ../T/F2.DAT D/F2.DAT &&"},
        // No descriptor for a worker's first open while F0 is open (it is
        // handed over open; one worker's eight lanes take all six files at
        // once, and each open comes before the reads of its round): that
        // open is tried again in the next round.
        {"descriptors running out in a worker while a file is open",
         {"QUEX_LANES=8", two, "QUEX_EMFILE_OPEN=2"},
         {"D/*"},
         {}},
        // No descriptor for any worker's open: once F0 is closed no file is
        // open anywhere, and there is nothing to wait for; every one of
        // those opens fails, as the run of one file at a time fails an open
        // without descriptors, and none waits for ever.
        {"descriptors running out in a worker while no file is open",
         {"QUEX_LANES=1", two, "QUEX_EMFILE_OPEN=" + every_open_but_the_first()},
         {"D/*"},
         {"D/F1.DAT", "D/F2.DAT", "D/F3.DAT", "D/F4.DAT", "D/F5.DAT"}},
        // No descriptor for the workers alone, as where the main thread
        // holds them: once F0 is closed a worker has nothing to wait for,
        // and hands each file back to the main thread, which gives back
        // what its searches keep and opens the file itself.
        {"descriptors running out in the workers alone",
         {"QUEX_LANES=1", two, "QUEX_EMFILE_ON_WORKERS=1"},
         {"D/*", "E/*"},
         {}},
    };
    for (const found_entry_case& c : cases) {
        for (const bool extended : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (extended ? ", with -e" : ""));
            // Each run begins from the tree kept in P, as the renames
            // change it.
            const temp_folder top;
            for (unsigned i = 0; i < 6; i++) {
                top.write("P/D/F" + std::to_string(i) + ".DAT", file_bytes(5000, i));
                top.write("P/E/F" + std::to_string(i) + ".DAT", file_bytes(5000, 100 + i));
            }
            const std::string fresh_tree = "rm -rf D E D.GONE T && cp -pR P/D P/E . && " + c.shaped_tree;
            std::vector<std::string> args = c.patterns;
            if (extended)
                args.insert(args.begin(), "-e");
            const run_texts serial = run_both_ways(QUEX_BINARY, {}, fresh_tree + c.changed_tree, with_serial(args),
                                                   top.path(), quiet_start);
            ASSERT_EQ(serial.err, "");
            const run_texts lanes = run_both_ways(QUEX_FAULTY, c.env, fresh_tree, args, top.path(), lanes_start);
            std::string out = serial.out;
            std::string err;
            for (const std::string& path : c.fails) {
                out = without_file(out, path, extended);
                err += "quex: error opening file " + path + "\n";
            }
            EXPECT_EQ(lanes.out, out);
            EXPECT_EQ(lanes.err, err);
            EXPECT_EQ(lanes.status, serial.status);
        }
    }
}

}  // namespace
