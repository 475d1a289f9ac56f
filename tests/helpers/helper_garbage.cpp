// Writes bytes that are not text (a zero byte, invalid UTF-8) and half a
// progress line, then dies by a signal in the middle of that line.
#include "garbagebytes.h"

#include <signal.h>
#include <unistd.h>

int main()
{
    if (write(1, GarbageBytes, sizeof GarbageBytes) != sizeof GarbageBytes)
        return 1;
    raise(SIGKILL);
    return 0;
}
