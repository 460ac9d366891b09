// Linked into quex_close_fails: quex, with every fclose of the driver
// passing through here first (the link's --wrap). The close of standard
// output reports a failure that no write before it did, as a network file
// system or a quota may report a write only when the file is closed.
#include <cerrno>
#include <cstdio>

extern "C" int __real_fclose(std::FILE* stream);

extern "C" int __wrap_fclose(std::FILE* stream)
{
    const bool output = stream == stdout;
    const int result = __real_fclose(stream);
    if (!output)
        return result;
    errno = EIO;
    return EOF;
}
