/*
 * Opens a shared library at run time and looks up its functions by name. Failed lookups are
 * remembered, so a caller can resolve several functions and then build one error.
 */
#include "platform/loader/runtime_library.h"

#include <dlfcn.h>

namespace velmo::loader {

namespace {

QString loaderError()
{
    // dlerror() also clears the pending error, so it is called once and its result kept.
    const char *reason = ::dlerror();
    return reason ? QString::fromLocal8Bit(reason) : QStringLiteral("unknown reason");
}

} // namespace

Result<RuntimeLibrary> RuntimeLibrary::open(const char *soname)
{
    // RTLD_NOW binds undefined symbols immediately, making unresolved ones fail here instead of at
    // a later call.
    void *handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return fail(QStringLiteral("Could not load ") + QString::fromLatin1(soname) + QStringLiteral(": ")
                    + loaderError());
    return RuntimeLibrary(handle, QString::fromLatin1(soname));
}

void *RuntimeLibrary::symbol(const char *name)
{
    void *found = ::dlsym(m_handle, name);
    if (!found && m_missing.isEmpty())
        m_missing = QString::fromLatin1(name);
    return found;
}

Failure RuntimeLibrary::missing() const
{
    return Failure(QStringLiteral("Could not load ") + m_soname + QStringLiteral(": it has no function ") + m_missing);
}

} // namespace velmo::loader
