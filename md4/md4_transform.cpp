// The MD4 block transform.
#include "md4/md4.h"

void md4_transform(std::uint32_t* words, const std::uint32_t* x)
{
    (void)words;
    (void)x;
}
