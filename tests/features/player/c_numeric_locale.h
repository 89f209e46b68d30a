#pragma once

#include <clocale>

namespace velmo::test {

// libmpv refuses to start unless LC_NUMERIC is "C". Like the application, a test sets it once on
// its main thread, right after creating its application object (which applies the user's
// locale) and before any engine starts its worker thread.
inline void useCNumericLocale()
{
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace velmo::test
