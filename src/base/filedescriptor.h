#pragma once

#include <unistd.h>

// A file descriptor that closes itself; -1 stands for none.
class TFileDescriptor
{
public:
    explicit TFileDescriptor(int fd)
        : m_fd(fd)
    { }
    ~TFileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TFileDescriptor(const TFileDescriptor &) = delete;
    TFileDescriptor &operator=(const TFileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};
