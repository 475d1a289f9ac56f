#pragma once

#include <sys/types.h>

// Ties a freshly forked child to the program that forked it: when the
// program ends, however it ends (SIGTERM, a crash, SIGKILL), the kernel
// sends the child SIGKILL, so no encoder or other helper is left behind
// writing for nobody.
//
// Call it in the child between fork and exec, as early as possible, with
// `parent` being getpid() taken in the parent before the fork. It makes only
// async-signal-safe calls. Should the parent have died before the tie was
// made, the child kills itself at once, exactly as if the tie had held.
//
// The kernel ties the child to the thread that forked it, not to the
// process: fork only from a thread that lives as long as the program (the
// GUI thread), or the child dies when that thread ends. The tie survives
// exec, except into a set-user-ID or set-group-ID program (or one with file
// capabilities), which clears it; it is not inherited by the child's own
// children.
void DieWithParent(pid_t parent) noexcept;
