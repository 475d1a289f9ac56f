#pragma once

// What the garbage-writing child writes before it dies.
inline constexpr char GarbageBytes[] = { 'f', 'r', 'a', 'm', 'e', '=', '1', '\0', '\xff', '\xfe', '\xc3', '(',
    '\n', 't', 'i', 'm', 'e', '=', '0', '0', ':', '0' };
