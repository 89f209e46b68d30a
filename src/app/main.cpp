// The entry of the application library.
#include "app/root/app_startup.h"

extern "C" __attribute__((visibility("default"))) int velmo_app_main(int argc, char **argv)
{
    return velmo::runApplication(argc, argv);
}
