// The portable pieces of the MS-DOS build's library, on the host: the
// formatter behind say() and report(), the CR LF text streams and their
// buffering, and the splitting of the command tail. The system's write is
// a double here that records what each call handed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos/system.h"
#include "platform/dos/command_tail.h"
#include "platform/dos/format.h"

namespace {

std::vector<std::string> writes;
int write_limit = -1;  // bytes that one write accepts; -1 for all
// When set, the write of this number (from 1) flushes this stream itself
// instead, as a Ctrl-Break handler does at the entry of a write, and
// takes nothing, as the program then ends.
dos_stream* break_stream = nullptr;
int break_at_write = 0;
int write_count = 0;
// The handler's flush writes the whole lines only, as the end of a run in
// its middle does.
bool write_with_break_lines = false;

}  // namespace

int dos_write_handle(int, const char* bytes, unsigned count)
{
    if (break_stream != nullptr && ++write_count == break_at_write) {
        dos_stream* stream = break_stream;
        break_stream = nullptr;
        if (write_with_break_lines)
            dos_stream_flush_lines(stream);
        else
            dos_stream_flush(stream);
        return 0;
    }
    unsigned taken = write_limit < 0 ? count : std::min(count, static_cast<unsigned>(write_limit));
    writes.emplace_back(bytes, taken);
    return static_cast<int>(taken);
}

namespace {

std::string joined()
{
    std::string all;
    for (const auto& w : writes)
        all += w;
    return all;
}

// The format checker would rightly refuse the formats that this formatter
// must leave as written.
void print_unchecked(dos_stream* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    dos_stream_vprint(stream, format, args);
    va_end(args);
}

class DosStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        writes.clear();
        write_limit = -1;
        break_stream = nullptr;
        write_count = 0;
        write_with_break_lines = false;
        stream.handle = 1;
        stream.buffered = 0;
        stream.used = 0;
    }
    dos_stream stream{};
};

TEST_F(DosStream, FormatsTheProgramsConversions)
{
    dos_stream_print(&stream, " %s  MD%d  %s\n", "abc", 5, "C:\\X.TXT");
    EXPECT_EQ(joined(), " abc  MD5  C:\\X.TXT\r\n");

    const struct {
        const char* format;
        unsigned value;
        const char* expected;
    } unsigned_rows[] = {
        {"%02u", 7, "07"}, {"%02u", 123, "123"}, {"%u", 0, "0"}, {"%u", 4294967295u, "4294967295"},
        {"%x", 255, "ff"}, {"%04x", 0xf002, "f002"},
    };
    for (const auto& row : unsigned_rows) {
        writes.clear();
        dos_stream_print(&stream, row.format, row.value);
        EXPECT_EQ(joined(), row.expected) << row.format << " " << row.value;
    }
    const struct {
        const char* format;
        int value;
        const char* expected;
    } signed_rows[] = {
        {"%d", -5, "-5"}, {"%05d", -42, "-0042"}, {"%4d", 42, "  42"}, {"%d", -2147483647 - 1, "-2147483648"},
    };
    for (const auto& row : signed_rows) {
        writes.clear();
        dos_stream_print(&stream, row.format, row.value);
        EXPECT_EQ(joined(), row.expected) << row.format << " " << row.value;
    }
    writes.clear();
    dos_stream_print(&stream, "%13s|%s|%c|%%|%ld|%lld", "300,000", "", 'x', -7L, -9223372036854775807LL - 1);
    EXPECT_EQ(joined(), "      300,000||x|%|-7|-9223372036854775808");
    writes.clear();
    dos_stream_print(&stream, "%13s", "12,345,678,901,234");  // wider than the field: never cut
    EXPECT_EQ(joined(), "12,345,678,901,234");
    writes.clear();
    print_unchecked(&stream, "100%q and a lone %");  // not conversions: kept as written
    EXPECT_EQ(joined(), "100%q and a lone %");
}

TEST_F(DosStream, EveryLineFeedLeavesAsCarriageReturnLineFeed)
{
    dos_stream_print(&stream, "%s", "a\nb\n\nc");
    dos_stream_print(&stream, "\n");
    EXPECT_EQ(joined(), "a\r\nb\r\n\r\nc\r\n");
}

TEST_F(DosStream, UnbufferedHandsOverEachCallBufferedOnlyWhenFullOrFlushed)
{
    dos_stream_print(&stream, "one\n");
    ASSERT_EQ(writes.size(), 1u);

    writes.clear();
    stream.buffered = 1;
    dos_stream_print(&stream, "two\n");
    EXPECT_TRUE(writes.empty());
    // 605 translated bytes: a full block's whole lines go out (the CR of
    // the line begun at its last byte stays), the rest waits.
    std::string long_text(300, '\n');
    dos_stream_print(&stream, "%s", long_text.c_str());
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].size(), dos_stream_buffer_size - 1);
    EXPECT_EQ(dos_stream_flush(&stream), 0);
    std::string expected = "two\r\n";
    for (int i = 0; i < 300; i++)
        expected += "\r\n";
    EXPECT_EQ(joined(), expected);
}

TEST_F(DosStream, BlocksEndAtLineEndsAndAStopWritesWholeLinesOnly)
{
    const std::string line52(52, 'x');
    std::string forty;
    for (int i = 0; i < 40; i++)
        forty += line52 + "\n";
    const struct {
        const char* name;
        std::string text;
        bool stopped;  // the end of the run in its middle (Ctrl-Break, Abort)
        std::vector<std::size_t> sizes;
        std::size_t dropped;  // bytes of a line begun, not written
    } rows[] = {
        // Lines of 54 bytes with the CR LF: nine to a block, not 512
        // bytes that end inside the tenth.
        {"equal lines", forty, false, {486, 486, 486, 486, 216}, 0},
        {"equal lines, stopped in the fifth block", forty + "cut", true, {486, 486, 486, 486, 216}, 3},
        // A line longer than the block goes out in the fewest writes its
        // length takes after the whole line before it.
        {"a line past the block", std::string(100, 'a') + "\n" + std::string(1000, 'b') + "\n", false,
         {102, 512, 490}, 0},
        {"a partial line only, stopped", "no end", true, {}, 6},
        // The CR of a line end at the block's last byte stays with its LF.
        {"CR at the block's end", "aaa\n" + std::string(506, 'c') + "\n", false, {5, 508}, 0},
    };
    for (const auto& row : rows) {
        SetUp();
        stream.buffered = 1;
        dos_stream_write(&stream, row.text.data(), row.text.size());
        EXPECT_EQ(row.stopped ? dos_stream_flush_lines(&stream) : dos_stream_flush(&stream), 0) << row.name;
        std::vector<std::size_t> sizes;
        for (const auto& w : writes)
            sizes.push_back(w.size());
        EXPECT_EQ(sizes, row.sizes) << row.name;
        EXPECT_EQ(stream.used, 0u) << row.name;
        std::string translated;
        for (char c : row.text) {
            if (c == '\n')
                translated += '\r';
            translated += c;
        }
        EXPECT_EQ(joined(), translated.substr(0, translated.size() - row.dropped)) << row.name;
        for (std::size_t i = 0; i + 1 < writes.size(); i++) {
            if (writes[i].size() < dos_stream_buffer_size) {
                EXPECT_EQ(writes[i].back(), '\n') << row.name << ", write " << i;
            }
        }
    }
}

TEST_F(DosStream, AStopAtABlocksWriteWritesItsWholeLinesOnce)
{
    // Ctrl-Break at the entry of the second block's write: the handler's
    // flush writes that block's whole lines, and the line begun after them
    // is dropped.
    std::string text;
    for (int i = 0; i < 20; i++)
        text += std::string(52, static_cast<char>('a' + i)) + "\n";
    stream.buffered = 1;
    break_stream = &stream;
    break_at_write = 2;
    write_with_break_lines = true;
    dos_stream_write(&stream, text.data(), text.size());
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].size(), 486u);
    EXPECT_EQ(writes[1].size(), 486u);
    EXPECT_EQ(writes[1].back(), '\n');
}

TEST_F(DosStream, ShortWritesAreContinuedAndAFailedOneIsReported)
{
    write_limit = 3;
    stream.buffered = 1;
    dos_stream_print(&stream, "abcdefgh");
    EXPECT_EQ(dos_stream_flush(&stream), 0);
    EXPECT_EQ(joined(), "abcdefgh");
    EXPECT_EQ(writes.size(), 3u);

    writes.clear();
    write_limit = 0;  // a full disk
    dos_stream_print(&stream, "lost");
    EXPECT_EQ(dos_stream_flush(&stream), -1);
    EXPECT_EQ(stream.used, 0u);
}

TEST_F(DosStream, AFlushWithinAFlushWritesEachByteOnce)
{
    // Ctrl-Break at the entry of the second write of a flush: the handler's
    // flush hands over what is left, and only that.
    write_limit = 3;
    stream.buffered = 1;
    dos_stream_print(&stream, "abcdefgh");
    break_stream = &stream;
    break_at_write = 2;
    dos_stream_flush(&stream);
    EXPECT_EQ(joined(), "abcdefgh");
    EXPECT_EQ(stream.used, 0u);
}

TEST(DosCommandTail, SplitsByTheUsualDosRules)
{
    const struct {
        std::string tail;
        std::vector<std::string> expected;
    } rows[] = {
        {"", {}},
        {"   \t ", {}},
        {"-e *.txt", {"-e", "*.txt"}},
        {"  a\t\tb  ", {"a", "b"}},
        {"\"my file.txt\" x", {"my file.txt", "x"}},
        {"pre\"fix  mid\"dle end", {"prefix  middle", "end"}},
        {"\"\" a", {"", "a"}},
        {"\"unclosed  run", {"unclosed  run"}},
        {"c:\\sub\\f?.txt -4", {"c:\\sub\\f?.txt", "-4"}},
    };
    for (const auto& row : rows) {
        char text[dos_command_tail_max + 1];
        char* arguments[64];
        const int count = dos_split_command_tail(row.tail.data(), row.tail.size(), text, arguments, 64);
        std::vector<std::string> got(arguments, arguments + count);
        EXPECT_EQ(got, row.expected) << "tail: " << row.tail;
    }
}

TEST(DosCommandTail, TheLongestTailFitsItsBuffersAndMaxIsKept)
{
    // 125 characters, 63 one-letter arguments: as many as a tail can hold.
    std::string tail = "x";
    for (int i = 1; i < 62; i++)
        tail += " x";
    tail += " y";
    ASSERT_LE(tail.size(), dos_command_tail_max);
    constexpr int most = (dos_command_tail_max + 1) / 2;
    char text[dos_command_tail_max + 1];
    char* arguments[most];
    const int count = dos_split_command_tail(tail.data(), tail.size(), text, arguments, most);
    ASSERT_EQ(count, 63);
    EXPECT_STREQ(arguments[62], "y");

    char* three[3];
    EXPECT_EQ(dos_split_command_tail("a b c d", 7, text, three, 3), 3);
    EXPECT_STREQ(three[2], "c");
}

}  // namespace
