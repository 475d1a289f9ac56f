#pragma once

#include <QString>

// The program directory: the folder of the running executable with its
// trailing "/". Every file of the program is named relative to it.
QString ProgramDirectory();

// Points the program directory somewhere else (tests, and a program folder
// that is not the executable's). An empty text returns to the default.
void SetProgramDirectory(const QString &dir);
