#pragma once

#include <QString>

// Starts the re-compression of a failed input's audio; returns at once.
class IRecompressor
{
public:
    virtual ~IRecompressor() = default;
    // Throws OrventoError when it cannot start; the batch goes on either way.
    virtual void StartRecompression(const QString &inputPath) = 0;
};
