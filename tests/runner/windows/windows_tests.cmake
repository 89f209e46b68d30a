# Included by the Windows program's project (VELMO_WINDOWS_EXTRA): the stand-in UI engine and
# plug-ins it links against here, and the unit tests that run under Wine (run_under_wine.py).
set(_stand_in_dir ${CMAKE_CURRENT_LIST_DIR})

# velmo_engine.dll: the embedding interface, implemented by a stand-in.
add_library(velmo_engine SHARED
    ${_stand_in_dir}/stand_in_engine/stand_in_engine.cpp
    ${_stand_in_dir}/stand_in_engine/json_log.cpp)
set_target_properties(velmo_engine PROPERTIES PREFIX "")
target_include_directories(velmo_engine PRIVATE ${_stand_in_dir}/stand_in_engine ${CMAKE_CURRENT_SOURCE_DIR}/engine)
velmo_windows_configure_target(velmo_engine)

# One DLL per plug-in, each logging its own name and the COM apartment it is registered in.
foreach(plugin
        "connectivity_plugin:ConnectivityPlugin"
        "media_engine_libs_plugin:MediaEngineLibsPlugin"
        "permissions_plugin:PermissionsPlugin"
        "url_launcher_plugin:UrlLauncherPlugin"
        "share_plugin:SharePlugin"
        "video_output_plugin:VideoOutputPlugin")
    string(REPLACE ":" ";" parts ${plugin})
    list(GET parts 0 library)
    list(GET parts 1 name)
    add_library(${library} SHARED
        ${_stand_in_dir}/stand_in_plugins/stand_in_plugin.cpp
        ${_stand_in_dir}/stand_in_engine/json_log.cpp)
    set_target_properties(${library} PROPERTIES PREFIX "")
    target_include_directories(${library} PRIVATE ${_stand_in_dir}/stand_in_engine
        ${CMAKE_CURRENT_SOURCE_DIR}/engine ${CMAKE_CURRENT_SOURCE_DIR}/plugins)
    target_compile_definitions(${library} PRIVATE
        STAND_IN_PLUGIN_NAME="${name}" STAND_IN_PLUGIN_ENTRY=${library}_register)
    target_link_libraries(${library} PRIVATE ole32)
    velmo_windows_configure_target(${library})
endforeach()

# The runner's units, a console program.
file(GLOB _unit_sources CONFIGURE_DEPENDS ${_stand_in_dir}/units/*.cpp ${_stand_in_dir}/units/*.h)
add_executable(runner_units ${_unit_sources})
target_link_libraries(runner_units PRIVATE velmo_shell version)
target_link_options(runner_units PRIVATE -mconsole)
velmo_windows_configure_target(runner_units)

# dwmapi.dll in a folder of its own, so that only the program's install picks it up.
add_library(stand_in_dwmapi SHARED
    ${_stand_in_dir}/stand_in_dwmapi/stand_in_dwmapi.cpp
    ${_stand_in_dir}/stand_in_engine/json_log.cpp)
set_target_properties(stand_in_dwmapi PROPERTIES PREFIX "" OUTPUT_NAME dwmapi
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/system_stand_ins
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/system_stand_ins)
target_include_directories(stand_in_dwmapi PRIVATE ${_stand_in_dir}/stand_in_engine)
velmo_windows_configure_target(stand_in_dwmapi)
