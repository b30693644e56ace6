// The floor the converters are measured against: copies a file in loads of
// 512 bytes, as they read their source and write their output.

#include <fcntl.h>
#include <unistd.h>

int main(int argument_count, char* arguments[])
{
    if (argument_count != 3)
        return 1;
    const int source = ::open(arguments[1], O_RDONLY);
    const int output = ::open(arguments[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (source < 0 || output < 0)
        return 2;
    char load[512];
    for (;;) {
        const ssize_t count = ::read(source, load, sizeof load);
        if (count < 0)
            return 3;
        if (count == 0)
            break;
        for (ssize_t written = 0; written < count;) {
            const ssize_t done = ::write(output, load + written,
                                         static_cast<size_t>(count - written));
            if (done <= 0)
                return 3;
            written += done;
        }
    }
    return ::close(output) == 0 ? 0 : 3;
}
