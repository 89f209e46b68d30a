/*
 * Joins the data folder with fixed names and does not check that the files exist: "data" gives
 * "data\app.so".
 */
#include "engine_project.h"

#include <utility>

namespace velmo::runner {

EngineProject::EngineProject(const std::wstring &dataFolder)
    : m_assetsPath(dataFolder + L"\\assets"), m_icuDataPath(dataFolder + L"\\icudtl.dat"),
      m_appLibraryPath(dataFolder + L"\\app.so")
{}

void EngineProject::setEntrypointArguments(std::vector<std::string> arguments)
{
    m_entrypointArguments = std::move(arguments);
}

} // namespace velmo::runner
