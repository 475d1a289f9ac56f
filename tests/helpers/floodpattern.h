#pragma once

// The text the flooding child repeats: a progress line as the encoder
// writes it, ended by a lone CR. Byte i of the flood is
// FloodLine[i % FloodLineLength].
inline constexpr char FloodLine[]
    = "frame=  250 fps= 50 q=2.0 size=    1024kB time=00:00:10.00 bitrate= 838.9kbits/s speed=2.0x\r";
inline constexpr unsigned FloodLineLength = sizeof FloodLine - 1;
