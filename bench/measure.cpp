// Runs a command and prints what the system accounted for it:
//   <wall seconds> <user seconds> <system seconds> <peak resident kilobytes> <status>
// With an output file after "-o", the command's standard output goes there.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argument_count, char* arguments[])
{
    int first = 1;
    const char* output = nullptr;
    if (argument_count > 2 && std::strcmp(arguments[1], "-o") == 0) {
        output = arguments[2];
        first = 3;
    }
    if (first >= argument_count) {
        std::fprintf(stderr, "usage: measure [-o output] command [argument...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int quiet = ::open(output != nullptr ? output : "/dev/null",
                                 O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(quiet, 1);
        ::execvp(arguments[first], arguments + first);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    std::printf("%.3f %.3f %.3f %ld %d\n", wall.count(), seconds(usage.ru_utime),
                seconds(usage.ru_stime), usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    return 0;
}
