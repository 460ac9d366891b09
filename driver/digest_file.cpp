// The file-digest routine, once for every engine, and the read buffer.
//
// The end test comes before every read, so an empty file is never read and
// a file of exactly 57344 bytes gets no last empty read. A read that gives
// 0 bytes although the end test said more was there is followed by one more
// end test: a file that shrank meanwhile, or whose size was never its
// length, is then at its end and was read whole. Where the end test still
// says more, the file did not give what it holds, and the loop ends as a
// failure. Either way it never spins.
#include "driver/driver.h"
#include "driver/file_outcome.h"
#include "md4/md4.h"
#include "md5/md5.h"

// The kernel copies a cached file into a buffer that starts at a page
// boundary several times faster than into one a few bytes past it (four
// times on an AMD EPYC): the buffer takes a page's alignment. MS-DOS has
// no pages, and its data segment has no room to spare for one.
#if QUEX_REAL_MODE
alignas(16) std::uint8_t read_buffer[read_buffer_size];
#else
alignas(4096) std::uint8_t read_buffer[read_buffer_size];
#endif

int next_chunk(int handle, std::uint8_t* buffer, int* result)
{
    return next_chunk_after_test(handle, at_eof(handle), buffer, result);
}

int next_chunk_after_test(int handle, int end, std::uint8_t* buffer, int* result)
{
    if (end == 0) {
        const int got = read_raw(handle, buffer, read_buffer_size);
        if (got > 0)
            return got;
        end = got == 0 ? at_eof(handle) : -1;
    }
    *result = end == 1 ? 0 : 1;
    return 0;
}

int digest_file(const digest_engine* engine, int handle, digest_context* context, std::uint8_t* digest)
{
    engine->init(context);
    int result = 1;
    int count;
    while ((count = next_chunk(handle, read_buffer, &result)) > 0)
        engine->update(context, read_buffer, static_cast<std::uint16_t>(count));
    engine->final(digest, context);
    return result;
}

int digest_file_md5(int handle, std::uint8_t* digest)
{
    digest_context context;
    return digest_file(&md5_digest_engine, handle, &context, digest);
}

int digest_file_md4(int handle, digest_context* context, std::uint8_t* digest)
{
    return digest_file(&md4_digest_engine, handle, context, digest);
}

void digest_and_close(int handle, file_outcome* outcome, std::uint8_t* digest)
{
    digest_context context;
    outcome->read_result = digest_file(outcome->engine, handle, &context, digest);
    outcome->close_result = close_file(handle);
}
