#include "app/root/app_startup.h"

#include <QGuiApplication>

namespace velmo {

int runApplication(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    return 0;
}

} // namespace velmo
