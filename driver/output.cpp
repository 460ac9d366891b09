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

void say(const char* format, ...)
{
    if (!output_closed)
        std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (std::vfprintf(stdout, format, args) < 0)
        output_failed = true;
    va_end(args);
}

namespace {

// A report line whose path holds a line feed or a carriage return. The
// escaped path goes out in pieces of a small buffer, so that a long name
// needs no buffer of twice its length; kept out of report_digest so that
// the plain line's frame stays small.
__attribute__((noinline)) void report_escaped(const char* hex, const char* name, const char* path)
{
    report("\\%s  %s  ", hex, name);
    char piece[64];
    std::size_t used = 0;
    for (const char* p = path; *p != '\0'; p++) {
        if (used + 3 > sizeof piece) {
            piece[used] = '\0';
            report("%s", piece);
            used = 0;
        }
        if (*p == '\\' || *p == '\n' || *p == '\r') {
            piece[used++] = '\\';
            piece[used++] = *p == '\n' ? 'n' : *p == '\r' ? 'r' : '\\';
        } else {
            piece[used++] = *p;
        }
    }
    piece[used] = '\0';
    report("%s\n", piece);
}

}  // namespace

void report_digest(const std::uint8_t* digest, const digest_engine* engine, const char* path)
{
    char hex[2 * digest_size_max + 1];
    for (int b = 0; b < engine->digest_size; b++) {
        hex[2 * b] = hex_digits[digest[b] >> 4];
        hex[2 * b + 1] = hex_digits[digest[b] & 15];
    }
    hex[2 * engine->digest_size] = '\0';
    // The plain line leaves in one piece: on an unbuffered terminal that
    // is one write per file rather than one per digest byte.
    if (std::strchr(path, '\n') == nullptr && std::strchr(path, '\r') == nullptr)
        report(" %s  %s  %s\n", hex, engine->name, path);
    else
        report_escaped(hex, engine->name, path);
}

int finish_output()
{
    // The close is checked too: a file system may report a write that
    // failed only when the file is closed.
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
