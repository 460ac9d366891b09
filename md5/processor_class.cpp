// The processor class query.
#include "md5/md5.h"

int processor_class()
{
    return cpu_8086;
}
