// Reports what the child was given, one "key: value" line each: its open
// descriptors, what descriptor 0 is, its nice level, its working directory,
// the variable ORVENTO_PROBE, and the masks of the signals it ignores and
// blocks (hexadecimal, as /proc shows them).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <limits.h>
#include <sys/resource.h>
#include <unistd.h>

int main()
{
    std::printf("fds:");
    if (DIR *dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (const dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            if (std::atoi(entry->d_name) != own)
                std::printf(" %s", entry->d_name);
        }
        closedir(dir);
    }
    std::printf("\n");

    char target[PATH_MAX] = {};
    if (readlink("/proc/self/fd/0", target, sizeof target - 1) < 0)
        target[0] = '\0';
    std::printf("stdin: %s\n", target);

    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    std::printf("nice: %d\n", nice);

    char cwd[PATH_MAX] = {};
    std::printf("cwd: %s\n", getcwd(cwd, sizeof cwd) ? cwd : "");

    const char *probe = std::getenv("ORVENTO_PROBE");
    std::printf("probe: %s\n", probe ? probe : "(unset)");

    if (FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        char mask[64];
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "SigIgn: %63s", mask) == 1)
                std::printf("ignored: %s\n", mask);
            else if (std::sscanf(line, "SigBlk: %63s", mask) == 1)
                std::printf("blocked: %s\n", mask);
        }
        std::fclose(status);
    }
    return 0;
}
