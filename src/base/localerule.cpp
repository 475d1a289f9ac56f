/*
 * Sets the process locale from the environment, then replaces only a plain character type locale.
 */
#include "localerule.h"

#include <clocale>

std::string CharacterLocaleFor(std::string_view current)
{
    if (current.empty() || current == "C" || current == "POSIX")
        return "C.UTF-8";
    return std::string(current);
}

void ApplyCharacterLocaleRule()
{
    std::setlocale(LC_ALL, "");
    const char *ctype = std::setlocale(LC_CTYPE, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    const std::string current = ctype ? ctype : "";
    const std::string wanted = CharacterLocaleFor(current);
    if (wanted != current)
        std::setlocale(LC_CTYPE, wanted.c_str());
}
