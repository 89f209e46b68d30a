// What the UI engine runs: the application's files in a data folder and the arguments of its
// entry point.
#pragma once

#include <string>
#include <vector>

namespace velmo::runner {

class EngineProject {
public:
    // The project of a data folder holding the asset folder "assets", the ICU data file
    // "icudtl.dat" and the application library "app.so".
    explicit EngineProject(const std::wstring &dataFolder);

    const std::wstring &assetsPath() const { return m_assetsPath; }
    const std::wstring &icuDataPath() const { return m_icuDataPath; }
    const std::wstring &appLibraryPath() const { return m_appLibraryPath; }

    // UTF-8 texts handed to the application's entry point.
    const std::vector<std::string> &entrypointArguments() const { return m_entrypointArguments; }
    void setEntrypointArguments(std::vector<std::string> arguments);

private:
    std::wstring m_assetsPath;
    std::wstring m_icuDataPath;
    std::wstring m_appLibraryPath;
    std::vector<std::string> m_entrypointArguments;
};

} // namespace velmo::runner
