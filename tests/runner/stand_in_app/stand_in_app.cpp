// Writes the arguments it is started with to the file named by VELMO_STAND_IN_APP_RECORD, each
// followed by a NUL byte, and ends with the exit code in VELMO_STAND_IN_APP_EXIT_CODE (default 0).
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int velmo_app_main(int argc, char **argv)
{
    if (const char *record = std::getenv("VELMO_STAND_IN_APP_RECORD")) {
        if (std::FILE *file = std::fopen(record, "wb")) {
            for (int i = 0; i < argc; ++i)
                std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, file);
            std::fclose(file);
        }
    }
    const char *code = std::getenv("VELMO_STAND_IN_APP_EXIT_CODE");
    return code ? std::atoi(code) : 0;
}
