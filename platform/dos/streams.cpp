// Standard output and standard error of the MS-DOS build: the two text
// streams on handles 1 and 2 under the names that the program's code uses
// (stdout, stderr, vfprintf, fflush, ferror, fclose), and their write-out
// at the end of a run.
#include "platform/dos/format.h"
#include "platform/dos/system.h"
#include "platform/dos/text_stream.h"

namespace {

dos_stream output_stream = {1, 0, 0, {}, 0};
dos_stream error_stream = {2, 0, 0, {}, 0};

// Set while the streams are written out on the way out.
bool writing_out = false;

}  // namespace

void dos_write_out_streams(int whole_lines)
{
    writing_out = true;
    if (whole_lines != 0) {
        dos_stream_flush_lines(&output_stream);
        dos_stream_flush_lines(&error_stream);
    } else {
        dos_stream_flush(&output_stream);
        dos_stream_flush(&error_stream);
    }
    writing_out = false;
}

int dos_writing_out_streams()
{
    return writing_out ? 1 : 0;
}

void dos_set_output_buffered(int buffered)
{
    output_stream.buffered = buffered;
}

extern "C" {

// The names under which the program's code, compiled against the C
// headers, reaches standard output and standard error.
dos_stream* stdout = &output_stream;
dos_stream* stderr = &error_stream;

// The order of the two streams where they go to one place is the
// program's to keep (its messages flush standard output first).
int vfprintf(dos_stream* stream, const char* format, va_list args)
{
    return dos_stream_vprint(stream, format, args);
}

int fflush(dos_stream* stream)
{
    return dos_stream_flush(stream);
}

int ferror(dos_stream* stream)
{
    return stream->failed;
}

// The handles stay open for the system to close at the exit; what is
// buffered goes out, and the result says whether every write went through.
int fclose(dos_stream* stream)
{
    dos_stream_flush(stream);
    return stream->failed ? -1 : 0;
}

}  // extern "C"
