// Preloaded into a player under test: says on stderr when a variable is added to the environment
// while the process has more than one thread. glibc's setenv then reallocates the array, and a
// getenv running meanwhile on another thread reads freed memory.
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// From /proc/self/status, without the heap: the guard may run before anything is set up.
int threadCount()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[4096];
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (length <= 0)
        return 0;
    text[length] = '\0';
    const char* line = std::strstr(text, "\nThreads:");
    return line != nullptr ? std::atoi(line + 9) : 0;
}

void say(const char* call, const char* name)
{
    const char* parts[] = {"setenv guard: ", call, "(", name, ") added a variable beside other threads\n"};
    for (const char* part : parts)
        (void)!::write(STDERR_FILENO, part, std::strlen(part));
}

bool adds(const char* name)
{
    return std::getenv(name) == nullptr && threadCount() > 1;
}

} // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite)
{
    using Setenv = int (*)(const char*, const char*, int);
    static const auto next = reinterpret_cast<Setenv>(::dlsym(RTLD_NEXT, "setenv"));
    if (adds(name))
        say("setenv", name);
    return next(name, value, overwrite);
}

extern "C" int putenv(char* text)
{
    using Putenv = int (*)(char*);
    static const auto next = reinterpret_cast<Putenv>(::dlsym(RTLD_NEXT, "putenv"));
    if (const char* equals = std::strchr(text, '='); equals != nullptr) {
        char name[256];
        const auto length = static_cast<std::size_t>(equals - text);
        if (length < sizeof name) {
            std::memcpy(name, text, length);
            name[length] = '\0';
            if (adds(name))
                say("putenv", name);
        }
    }
    return next(text);
}
