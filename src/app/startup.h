#pragma once

// What the program sets up once its QApplication exists and before the main
// window is made: the character locale rule, the substitutes for the
// designed Windows faces, and the memory policy below. Tests and
// benchmarks that build the window call it too, so they see what a user
// sees. Main thread, before any other thread of the program starts.
//
// Memory: every playability test runs on a short-lived thread, and glibc
// would give each new thread an arena of its own that outlives it; two
// arenas are plenty for a program whose threads are few and brief.
void PrepareApplication();
