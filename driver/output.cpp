// The program's texts and the two ways out for them: say() to standard
// error, report() to standard output. A failure of standard error has
// nowhere to be told and is ignored. A failure of standard output (a full
// disk under a redirected report, a closed stream) does not stop the run,
// but it is remembered, so that the run can say at its end that its report
// is incomplete and end with a failure status.
//
// A redirected standard output is held back in blocks, standard error is
// not: say() first writes out what standard output holds, so that where
// both streams go to one file or pipe every report line stays whole and
// the lines come in the order of the run. On a run without messages this
// costs nothing, and on one with messages one write per message at most.
//
// Each block ends at a line end, and the layer lets no signal end the run
// in the middle of a write (a signal, Ctrl+C): a stopped run leaves whole
// lines only. Where the layer asks for it (a file or a pipe) the driver
// holds the block itself, as stdio's buffer would end a block wherever it
// fills; the MS-DOS stream makes such blocks itself, after its CR LF
// translation.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"

const char banner_text[] = "Quex version " QUEX_VERSION "   Uses:\n\n";

const char attribution_text[] =
    "The RSA Data Security, Inc. MD4 Message-Digest Algorithm\n"
    "The RSA Data Security, Inc. MD5 Message-Digest Algorithm\n"
    "\n";

namespace {

bool output_failed = false;
// Set once finish_output has closed standard output; nothing touches it
// after that.
bool output_closed = false;

const char hex_digits[] = "0123456789abcdef";

#if !QUEX_REAL_MODE
// Standard output's bytes while the layer asks the driver to hold them:
// they go out in blocks of at most block_size bytes that end at line ends,
// and a line longer than a block in a write of its own, so that stdio never
// writes a block of its own choosing and a run stopped between two writes
// leaves whole lines. The room past the block holds the longest text that
// report() is given: a report line of the longest path in the escaped
// form, where every byte of the path may take two.
constexpr std::size_t block_size = 512;
constexpr std::size_t longest_text = 2 * (2 + platform_pattern_max + 1 + platform_name_max) + 64;
bool holding = false;
char block[block_size + longest_text];
std::size_t block_used = 0;

void pass_to_stdout(const char* bytes, std::size_t count)
{
    if (count == 0)
        return;
    if (write_output_block(bytes, count) != 0)
        output_failed = true;
}

// Writes the whole lines held and keeps the line begun after them.
void write_whole_lines()
{
    std::size_t end = block_used;
    while (end > 0 && block[end - 1] != '\n')
        end--;
    pass_to_stdout(block, end);
    std::memmove(block, block + end, block_used - end);
    block_used -= end;
}

void hold(const char* text, std::size_t length)
{
    if (block_used + length > block_size)
        write_whole_lines();
    if (block_used + length > sizeof block) {
        // Longer than any text of a report: what is held goes out as it
        // is, then the text.
        pass_to_stdout(block, block_used);
        block_used = 0;
        pass_to_stdout(text, length);
        return;
    }
    std::memcpy(block + block_used, text, length);
    block_used += length;
    if (block_used >= block_size)
        write_whole_lines();
}

// A report text longer than a block (a line of a long path), formatted
// apart, into the room past the block where it fits.
void hold_long(const char* format, va_list args, std::size_t length)
{
    write_whole_lines();
    if (block_used + length < sizeof block) {
        std::vsnprintf(block + block_used, sizeof block - block_used, format, args);
        block_used += length;
        write_whole_lines();
        return;
    }
    char* text = static_cast<char*>(std::malloc(length + 1));
    if (text == nullptr) {
        output_failed = true;
        return;
    }
    std::vsnprintf(text, length + 1, format, args);
    hold(text, length);
    std::free(text);
}

void hold_formatted(const char* format, va_list args)
{
    va_list again;
    va_copy(again, args);
    char text[block_size];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    if (length < 0)
        output_failed = true;
    else if (static_cast<std::size_t>(length) < sizeof text)
        hold(text, static_cast<std::size_t>(length));
    else
        hold_long(format, again, static_cast<std::size_t>(length));
    va_end(again);
}

// Everything the block holds, written out before a message and at the end.
void write_out_block()
{
    pass_to_stdout(block, block_used);
    block_used = 0;
}
#endif

// Standard output written out: the driver's block, then stdio's buffer.
void write_out_output()
{
#if !QUEX_REAL_MODE
    if (holding)
        write_out_block();
#endif
    std::fflush(stdout);
}

const char usage_text[] =
    "Quex [options | filename] ...\n"
    "  Where filename is a pattern matching files for which the 128 bit MD4 or\n"
    "  MD5 Message Digest should be calculated.  Full paths may be specified,\n"
    "  any number of patterns may be given, and the patterns may contain\n"
    "  wildcard characters.\n"
    "\n"
    "  Most options are global, but -4 and -5 only affect filenames which appear\n"
    "  after them on the command line, so e.g., \"quex -4 *.com -5 *.exe\" will\n"
    "  calculate the MD4 hash of COM files and the MD5 hash of EXE files.\n"
    "\n"
    "\t-5\tuse MD5 (default)\n"
    "\t-4\tuse MD4\n"
    "\t-e\tshow Extended info on files (size, date, time)\n"
    "\t-h\tdisplay this Help\n"
    "\t-n\tdon't use 386 code, even if 386 detected\n"
    "\t-nn\tdon't even try to detect 386\n";

}  // namespace

void prepare_output()
{
#if QUEX_REAL_MODE
    prepare_output_streams();
#else
    holding = prepare_output_streams() != 0;
#endif
}

// Standard error goes out after each message too: where a layer buffers it
// (a UTF-8 Windows console), the two streams still leave in the order of
// the run.
void say(const char* format, ...)
{
    if (!output_closed)
        write_out_output();
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

void report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
#if !QUEX_REAL_MODE
    if (holding) {
        hold_formatted(format, args);
        va_end(args);
        return;
    }
#endif
    if (std::vfprintf(stdout, format, args) < 0)
        output_failed = true;
    va_end(args);
}

namespace {

// The length of the path, or of its part before a line feed or a carriage
// return, which the line then escapes: one pass tells both.
std::size_t unescaped_length(const char* path)
{
    std::size_t length = 0;
    while (path[length] != '\0' && path[length] != '\n' && path[length] != '\r')
        length++;
    return length;
}

// The length of the well-formed UTF-8 character that begins at text: 2 to
// 4, or 0 where none does (a byte that no such character begins, an
// overlong form, a surrogate, a code point past U+10FFFF, a sequence cut
// short). The text ends at its terminator, which no test passes.
std::size_t utf8_length(const unsigned char* text)
{
    const unsigned lead = text[0];
    std::size_t length;
    unsigned second_min = 0x80;
    unsigned second_max = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            second_min = 0xa0;
        else if (lead == 0xed)
            second_max = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            second_min = 0x90;
        else if (lead == 0xf4)
            second_max = 0x8f;
    } else {
        return 0;
    }
    if (text[1] < second_min || text[1] > second_max)
        return 0;
    for (std::size_t i = 2; i < length; i++)
        if (text[i] < 0x80 || text[i] > 0xbf)
            return 0;
    return length;
}

// The bytes at text that a message shows as they are, 0 where the byte
// there is a control that a terminal would act on: C0, DEL, a C1 byte
// (0x80 to 0x9f) outside a UTF-8 character, and a C1 control written in
// UTF-8 (U+0080 to U+009F), which a UTF-8 terminal takes as the byte.
std::size_t shown_as_is(const unsigned char* text)
{
    const unsigned c = text[0];
    if (c < 0x20 || c == 0x7f)
        return 0;
    if (c < 0x80)
        return 1;
    const std::size_t length = utf8_length(text);
    if (length == 2 && c == 0xc2 && text[1] <= 0x9f)
        return 0;
    if (length > 0)
        return length;
    return c <= 0x9f ? 0 : 1;
}

bool message_needs_escape(const char* name)
{
    const auto* text = reinterpret_cast<const unsigned char*>(name);
    while (*text != '\0') {
        const std::size_t shown = shown_as_is(text);
        if (shown == 0)
            return true;
        text += shown;
    }
    return false;
}

// The path in the escaped form, then a line end, through put (report or
// say): \\, \n and \r for a backslash, a line feed and a carriage
// return, as md5sum writes them, and in a message (every_control) \xHH,
// in lower-case hexadecimal, for each other byte of a control that
// shown_as_is names. It goes out in pieces of a small buffer, so that a
// long name needs no buffer of twice its length; a UTF-8 character is
// never split between two pieces, as a console may decode each write
// alone.
void put_escaped(const char* path, void (*put)(const char* format, ...), bool every_control)
{
    char piece[64];
    std::size_t used = 0;
    const auto* text = reinterpret_cast<const unsigned char*>(path);
    while (*text != '\0') {
        // The longest unit: a character of 4 bytes, or \xHH for both
        // bytes of an encoded C1 control.
        if (used + 8 + 1 > sizeof piece) {
            piece[used] = '\0';
            put("%s", piece);
            used = 0;
        }
        const unsigned c = *text;
        if (c == '\\' || c == '\n' || c == '\r') {
            piece[used++] = '\\';
            piece[used++] = c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
            text++;
            continue;
        }
        const std::size_t shown = every_control ? shown_as_is(text) : 1;
        if (shown > 0) {
            std::memcpy(piece + used, text, shown);
            used += shown;
            text += shown;
            continue;
        }
        // A control: its byte, or both bytes of a C1 control in UTF-8.
        const std::size_t length = c == 0xc2 ? 2 : 1;
        for (std::size_t i = 0; i < length; i++) {
            piece[used++] = '\\';
            piece[used++] = 'x';
            piece[used++] = hex_digits[text[i] >> 4];
            piece[used++] = hex_digits[text[i] & 15];
        }
        text += length;
    }
    piece[used] = '\0';
    put("%s\n", piece);
}

// A report line whose path holds a line feed or a carriage return; kept
// out of report_digest so that the plain line's frame stays small.
__attribute__((noinline)) void report_escaped(const char* hex, const char* name, const char* path)
{
    report("\\%s  %s  ", hex, name);
    put_escaped(path, report, false);
}

}  // namespace

void say_about(const char* text, const char* name)
{
    if (!message_needs_escape(name)) {
        say("%s%s\n", text, name);
        return;
    }
    say("\\%s", text);
    put_escaped(name, say, true);
}

void report_digest(const std::uint8_t* digest, const digest_engine* engine, const char* path)
{
    char hex[2 * digest_size_max + 1];
    for (int b = 0; b < engine->digest_size; b++) {
        hex[2 * b] = hex_digits[digest[b] >> 4];
        hex[2 * b + 1] = hex_digits[digest[b] & 15];
    }
    hex[2 * engine->digest_size] = '\0';
    const std::size_t path_length = unescaped_length(path);
    if (path[path_length] != '\0') {
        report_escaped(hex, engine->name, path);
        return;
    }
#if !QUEX_REAL_MODE
    // The plain line put together here, where the report is held: one
    // line for every file, which formatting would cost more than the
    // line's copy into the block.
    const std::size_t name_length = std::strlen(engine->name);
    if (holding && 1 + 2 * digest_size_max + 2 + name_length + 2 + path_length + 1 <= longest_text) {
        char line[longest_text];
        std::size_t at = 0;
        const auto put = [&](const char* text, std::size_t length) {
            std::memcpy(line + at, text, length);
            at += length;
        };
        put(" ", 1);
        put(hex, 2 * static_cast<std::size_t>(engine->digest_size));
        put("  ", 2);
        put(engine->name, name_length);
        put("  ", 2);
        put(path, path_length);
        put("\n", 1);
        hold(line, at);
        return;
    }
#endif
    // The plain line leaves in one piece: on an unbuffered terminal that
    // is one write per file rather than one per digest byte.
    report(" %s  %s  %s\n", hex, engine->name, path);
}

int finish_output()
{
    // The close is checked too: a file system may report a write that
    // failed only when the file is closed.
#if !QUEX_REAL_MODE
    if (holding)
        write_out_block();
#endif
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        output_failed = true;
    output_closed = true;
    if (std::fclose(stdout) != 0)
        output_failed = true;
    return output_failed ? -1 : 0;
}

void show_usage()
{
    say("%s", usage_text);
    std::exit(0);
}
