#pragma once

#include <QStringList>

// The files that a list of paths stands for, as a drop or the command line
// gives them: a file as it is (whatever it is; adding judges it), and the
// files inside a folder, one level deep, in name order. A path that names
// nothing is kept, so that adding says it cannot be played. Every path comes
// out clean ("." and ".." resolved by name), so one file has one name.
QStringList FilesOfPaths(const QStringList &paths);
