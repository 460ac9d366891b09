// The splitting of the MS-DOS command tail into arguments. Plain C++ over
// memory: the host's tests build it too.
#include "platform/dos/command_tail.h"

int dos_split_command_tail(const char* tail, std::size_t length, char* text, char** arguments,
                           int max)
{
    int count = 0;
    std::size_t i = 0;
    std::size_t out = 0;
    while (count < max) {
        while (i < length && (tail[i] == ' ' || tail[i] == '\t'))
            i++;
        if (i == length)
            break;
        arguments[count++] = text + out;
        bool quoted = false;
        for (; i < length; i++) {
            const char c = tail[i];
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && (c == ' ' || c == '\t'))
                break;
            else
                text[out++] = c;
        }
        text[out++] = '\0';
    }
    return count;
}
