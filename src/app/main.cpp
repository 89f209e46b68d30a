// The entry of the application library.
#include "app/qml_modules.h"
#include "app/root/app_startup.h"

extern "C" __attribute__((visibility("default"))) int velmo_app_main(int argc, char **argv)
{
    velmo::registerQmlModules();
    return velmo::runApplication(argc, argv);
}
