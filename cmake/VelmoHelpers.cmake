# Shared compile settings for every Velmo target.
function(velmo_configure_target target)
    target_compile_definitions(${target} PRIVATE
        QT_NO_CAST_FROM_ASCII
        QT_NO_URL_CAST_FROM_STRING
        QT_USE_QSTRINGBUILDER)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
    if(VELMO_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# velmo_soname(<var> <library file>): the shared-object name ("libssh.so.4") of a library the
# program opens while it runs (see src/platform/loader), read from the library found at build time.
function(velmo_soname out library)
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE dump RESULT_VARIABLE failed ERROR_QUIET)
    string(REGEX MATCH "SONAME +([^\n ]+)" found "${dump}")
    if(failed OR NOT found)
        message(FATAL_ERROR "No shared-object name in ${library}")
    endif()
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# velmo_runtime_dependency(<target> <library files> <include dirs> <define>): an interface target
# with a library's headers and <define> set to the shared-object name to open it by.
function(velmo_runtime_dependency target files includes define)
    list(GET files 0 file)
    velmo_soname(soname ${file})
    add_library(${target} INTERFACE)
    target_include_directories(${target} SYSTEM INTERFACE ${includes})
    target_compile_definitions(${target} INTERFACE ${define}="${soname}")
endfunction()

# The .cpp/.h files of the calling folder and its subfolders: one folder, one target.
function(_velmo_folder_sources out)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# velmo_add_library(<name> [DEPS ...])
# A static library made of every .cpp/.h of the calling folder.
function(velmo_add_library name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    _velmo_folder_sources(sources)
    set(compiled ${sources})
    list(FILTER compiled INCLUDE REGEX "\\.cpp$")
    if(NOT compiled)
        # Headers only: an interface library keeps the dependency graph intact.
        add_library(${name} INTERFACE ${sources})
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    velmo_configure_target(${name})
    # QML modules that show this library's QObjects (bases, property types) need their meta types.
    qt_extract_metatypes(${name})
    set_property(GLOBAL APPEND PROPERTY VELMO_STATIC_LIBRARIES ${name})
endfunction()

# velmo_add_qml_module(<name> URI <uri> PLUGIN_CLASS <cls> [SINGLETONS base-names...] [RESOURCES ...] [DEPS ...])
# A static library with its own QML module made of the C++ sources and QML files of the calling
# folder. QML files are flattened to <uri-path>/<File>.qml in the resources, e.g.
# qrc:/qt/qml/Velmo/Auth/LoginScreen.qml. The application library imports the module's plugin
# (see src/app/CMakeLists.txt).
function(velmo_add_qml_module name)
    cmake_parse_arguments(ARG "" "URI;PLUGIN_CLASS" "DEPS;SINGLETONS;RESOURCES" ${ARGN})
    _velmo_folder_sources(sources)
    file(GLOB_RECURSE qml_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.qml)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    # The generated QML type registrations include headers by their bare file name.
    set(header_dirs)
    foreach(src ${sources})
        get_filename_component(dir ${src} DIRECTORY)
        list(APPEND header_dirs ${dir})
    endforeach()
    list(REMOVE_DUPLICATES header_dirs)
    target_include_directories(${name} PRIVATE ${header_dirs})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Qt6::Qml Qt6::Quick Qt6::QuickControls2)
    velmo_configure_target(${name})
    foreach(f ${qml_files})
        get_filename_component(alias ${f} NAME)
        get_filename_component(base ${f} NAME_WE)
        set_source_files_properties(${f} PROPERTIES QT_RESOURCE_ALIAS ${alias})
        if(base IN_LIST ARG_SINGLETONS)
            set_source_files_properties(${f} PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
        endif()
    endforeach()
    string(REPLACE "." "/" uri_path ${ARG_URI})
    # C++ types derive from Qt Quick's and name types of the QML modules linked in: tooling needs
    # those modules as dependencies to resolve them.
    set(qml_dependencies QtQuick)
    foreach(dep ${ARG_DEPS})
        if(TARGET ${dep})
            get_target_property(dep_uri ${dep} VELMO_QML_URI)
            if(dep_uri)
                list(APPEND qml_dependencies ${dep_uri})
            endif()
        endif()
    endforeach()
    qt_add_qml_module(${name}
        URI ${ARG_URI}
        VERSION 1.0
        OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${uri_path}
        RESOURCE_PREFIX /qt/qml
        PLUGIN_TARGET ${name}plugin
        CLASS_NAME ${ARG_PLUGIN_CLASS}
        DEPENDENCIES ${qml_dependencies}
        QML_FILES ${qml_files}
        RESOURCES ${ARG_RESOURCES})
    set_property(GLOBAL APPEND PROPERTY VELMO_STATIC_LIBRARIES ${name})
    set_target_properties(${name} PROPERTIES VELMO_QML_URI ${ARG_URI})
    set_property(GLOBAL APPEND PROPERTY VELMO_QML_PLUGINS ${ARG_PLUGIN_CLASS})
    set_property(GLOBAL APPEND PROPERTY VELMO_QML_PLUGIN_TARGETS ${name}plugin)
endfunction()

# velmo_add_test(<name> SOURCES ... [DEPS ...] [ENV ...] [TIMEOUT s] [WRAPPER cmd...] [LABELS ...])
# A QtTest executable registered with CTest; runs headless by default.
function(velmo_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;ENV;WRAPPER;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} Qt6::Test test_support)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    velmo_configure_target(${name})
    add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
    set(env "QT_QPA_PLATFORM=offscreen" "VELMO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    list(APPEND env ${ARG_ENV})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
    if(ARG_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
endfunction()
