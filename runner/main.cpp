// The native program: finds the application library in the folder "data" beside itself,
// loads it and runs it with the command-line arguments after the program name.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string programDirectory(const char *argv0)
{
    char buffer[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    std::string path = length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string(argv0);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string library = programDirectory(argv[0]) + "/data/app.so";
    void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "Could not load %s: %s\n", library.c_str(), dlerror());
        return 1;
    }
    using EntryPoint = int (*)(int, char **);
    auto entry = reinterpret_cast<EntryPoint>(dlsym(handle, "velmo_app_main"));
    if (!entry) {
        std::fprintf(stderr, "%s has no entry point velmo_app_main\n", library.c_str());
        return 1;
    }
    // The application receives the program name followed by the arguments, as UTF-8.
    return entry(argc, argv);
}
