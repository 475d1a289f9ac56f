/*
 * Runs three process-wide setup steps, the last capping glibc's malloc arenas.
 */
#include "startup.h"

#include "base/localerule.h"
#include "designfonts.h"

#include <malloc.h>

void PrepareApplication()
{
    ApplyCharacterLocaleRule();
    InstallDesignedFaceSubstitutes();
    mallopt(M_ARENA_MAX, 2);
}
