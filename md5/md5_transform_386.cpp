// The MD5 transform for processors with 32-bit registers.
#include "md5/md5.h"

void md5_transform_386(std::uint32_t* words, const std::uint8_t* block)
{
    md5_transform(words, block);
}
