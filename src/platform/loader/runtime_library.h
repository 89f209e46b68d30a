#pragma once

#include "platform/result/failure.h"

#include <QString>

namespace velmo::loader {

// A shared library opened while the program runs rather than with the program: one that only
// some uses need, whose loading (with everything it needs in turn) would otherwise hold up every
// start. It is opened with its symbols kept to itself and never unloaded.
class RuntimeLibrary {
public:
    // Opens the library by its shared-object name; fails with the loader's reason.
    static Result<RuntimeLibrary> open(const char *soname);

    // Binds `function` to the library's function `name`. False when the library has none; the
    // first such name is kept for missing().
    template <class Function>
    bool resolve(Function &function, const char *name)
    {
        function = reinterpret_cast<Function>(symbol(name));
        return function != nullptr;
    }

    // "Could not load <soname>: <reason>", for the first function resolve() could not find.
    Failure missing() const;

private:
    RuntimeLibrary(void *handle, QString soname) : m_handle(handle), m_soname(std::move(soname)) {}
    void *symbol(const char *name);

    void *m_handle;
    QString m_soname;
    QString m_missing;
};

} // namespace velmo::loader
