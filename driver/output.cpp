// The program's texts and the two ways out for them: say() to standard
// error, report() to standard output. Failures of either stream are
// ignored: a full disk under a redirected report must not change the run.
//
// A redirected standard output is held back in blocks, standard error is
// not: say() first writes out what standard output holds, so that where
// both streams go to one file or pipe every report line stays whole and
// the lines come in the order of the run. On a run without messages this
// costs nothing, and on one with messages one write per message at most.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "driver/driver.h"

const char banner_text[] = "Quex version " QUEX_VERSION "   Uses:\n\n";

const char attribution_text[] =
    "The RSA Data Security, Inc. MD4 Message-Digest Algorithm\n"
    "The RSA Data Security, Inc. MD5 Message-Digest Algorithm\n"
    "\n";

namespace {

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
    std::vfprintf(stdout, format, args);
    va_end(args);
}

void show_usage()
{
    say("%s", usage_text);
    std::exit(0);
}
