# Shared helpers for module, test and benchmark targets.

set(VARDLE_WARNINGS -Wall -Wextra)
if(VARDLE_WERROR)
    list(APPEND VARDLE_WARNINGS -Werror)
endif()
if(VARDLE_UNITY)
    # GCC leaves this warning out for types of the main file only; in a batch no file is that.
    list(APPEND VARDLE_WARNINGS -Wno-subobject-linkage)
endif()

function(vardle_target_defaults target)
    if(VARDLE_UNITY)
        # At the end of the folder, once its files' own properties are set.
        cmake_language(EVAL CODE "cmake_language(DEFER CALL vardle_batches ${target})")
    endif()
    # ccache writes a missing include folder as "./x" and an existing one as "x": made now, autogen's
    # folder reads the same in every build whether or not moc has run yet.
    file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/include")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VARDLE_WARNINGS}>)
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/Sources")
    if(VARDLE_DEBUG_BUILD)
        target_compile_definitions(${target} PUBLIC VARDLE_DEBUG_BUILD=1)
    endif()
    if(VARDLE_PCH)
        # A precompiled header serves only files whose macros match those it was made with, so
        # every target takes the definitions of the libraries inside it.
        target_link_libraries(${target} PRIVATE ${VARDLE_PCH_USAGE})
        if(NOT target STREQUAL VARDLE_PCH_OWNER)
            target_precompile_headers(${target} REUSE_FROM ${VARDLE_PCH_OWNER})
        endif()
    endif()
endfunction()

# vardle_batches(<target>): the target's .cpp files, folder by folder in name order, in batches of
# VARDLE_UNITY_BATCH; each batch is a file in <target>_batches that includes its members by
# relative paths. A file with compile properties of its own, or that includes its moc output,
# stays alone; the headers beside batched files are listed, so that automoc still finds them.
function(vardle_batches target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(out "${binary_dir}/${target}_batches")
    set(tree_paths "${CMAKE_SOURCE_DIR}/Tests/Support/TreePaths.hpp")
    set(kept "")
    set(folders "")
    foreach(source IN LISTS sources)
        if(source MATCHES "\\$<")
            list(APPEND kept "${source}")
            continue()
        endif()
        if(NOT IS_ABSOLUTE "${source}")
            set(source "${source_dir}/${source}")
        endif()
        set(alone TRUE)
        if(source MATCHES "\\.cpp$" AND EXISTS "${source}")
            get_source_file_property(definitions "${source}" COMPILE_DEFINITIONS)
            get_source_file_property(options "${source}" COMPILE_OPTIONS)
            get_source_file_property(includes "${source}" INCLUDE_DIRECTORIES)
            get_source_file_property(skip "${source}" SKIP_UNITY_BUILD_INCLUSION)
            file(STRINGS "${source}" moc REGEX "#[ \t]*include[ \t]*\"[^\"]*\\.moc\"")
            if(NOT definitions AND NOT includes AND NOT skip AND NOT moc
               AND (NOT options OR options STREQUAL "-include;${tree_paths}"))
                set(alone FALSE)
            endif()
        endif()
        if(alone)
            list(APPEND kept "${source}")
            continue()
        endif()
        get_filename_component(folder "${source}" DIRECTORY)
        string(MAKE_C_IDENTIFIER "${folder}" key)
        if(NOT key IN_LIST folders)
            list(APPEND folders ${key})
            set(folder_${key} "${folder}")
            set(members_${key} "")
        endif()
        list(APPEND members_${key} "${source}")
        get_filename_component(stem "${source}" NAME_WLE)
        foreach(header IN ITEMS "${folder}/${stem}.hpp" "${folder}/${stem}.h")
            if(EXISTS "${header}")
                list(APPEND kept "${header}")
            endif()
        endforeach()
    endforeach()
    set(batches "")
    foreach(key IN LISTS folders)
        list(SORT members_${key})
        file(RELATIVE_PATH name "${CMAKE_SOURCE_DIR}" "${folder_${key}}")
        string(MAKE_C_IDENTIFIER "${name}" name)
        list(LENGTH members_${key} count)
        set(size ${VARDLE_UNITY_BATCH})
        if(size LESS_EQUAL 0)
            set(size ${count})
        endif()
        set(first 0)
        while(first LESS count)
            list(SUBLIST members_${key} ${first} ${size} members)
            set(content "")
            foreach(member IN LISTS members)
                get_source_file_property(options "${member}" COMPILE_OPTIONS)
                if(options AND NOT content MATCHES "TreePaths")
                    file(RELATIVE_PATH relative "${out}" "${tree_paths}")
                    string(PREPEND content "#include \"${relative}\"\n")
                endif()
                file(RELATIVE_PATH relative "${out}" "${member}")
                string(APPEND content "#include \"${relative}\"\n")
            endforeach()
            math(EXPR index "${first} / ${size}")
            set(batch "${out}/${name}_${index}.cpp")
            # Written only when it changes, so that a new configure rebuilds nothing.
            set(old "")
            if(EXISTS "${batch}")
                file(READ "${batch}" old)
            endif()
            if(NOT old STREQUAL content)
                file(WRITE "${batch}" "${content}")
            endif()
            list(APPEND batches "${batch}")
            math(EXPR first "${first} + ${size}")
        endwhile()
    endforeach()
    list(REMOVE_DUPLICATES kept)
    set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${batches})
endfunction()

# The standard, JSON and fmt headers that most files include, compiled once into one precompiled
# header that every target reuses: each file then skips parsing them. Files still include what
# they use; the build without it (-DVARDLE_PCH=OFF) shows one that does not. No Qt header: each
# defines `slots`, `signals` and `emit`, which would break plain files that use those names.
# Off by default: with GCC 12 the header is 117 MB, which every compile loads and ccache hashes, so
# it costs a file about what it saves, and a fresh .gch keeps ccache from sharing objects between
# clones. The fuzz build (clang) turns it on.
option(VARDLE_PCH "Precompile the common standard, JSON and fmt headers once for every target" OFF)
set(VARDLE_PCH_HEADERS
    <algorithm>
    <array>
    <chrono>
    <cmath>
    <cstdint>
    <expected>
    <filesystem>
    <fstream>
    <functional>
    <limits>
    <map>
    <memory>
    <mutex>
    <optional>
    <set>
    <span>
    <string>
    <string_view>
    <utility>
    <variant>
    <vector>
    <fmt/format.h>
    <nlohmann/json.hpp>)
# The tests' libraries and programs reuse one with the test framework in it (Tests/CMakeLists.txt).
set(VARDLE_PCH_OWNER vardle_pch)
# SDL's and PulseAudio's flags define _REENTRANT, which g++ ignores (it defines _GNU_SOURCE) and
# which would keep their users from the precompiled header.
foreach(lib IN ITEMS PkgConfig::SDL2 PkgConfig::PULSE)
    if(TARGET ${lib})
        get_target_property(options ${lib} INTERFACE_COMPILE_OPTIONS)
        if(options)
            list(REMOVE_ITEM options "-D_REENTRANT")
            set_target_properties(${lib} PROPERTIES INTERFACE_COMPILE_OPTIONS "${options}")
        endif()
    endif()
endforeach()
set(VARDLE_PCH_USAGE Qt6::Core nlohmann_json::nlohmann_json fmt::fmt)
if(VARDLE_PCH AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12 AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O2 takes some std::string concatenations (`std::string(literal) + "/" + t`) for
    # copies past the string's inline buffer, in files whose headers come in the precompiled
    # header's order.
    list(APPEND VARDLE_WARNINGS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()
if(VARDLE_PCH)
    file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/vardle_pch.cpp" CONTENT "// The owner of the shared precompiled header.\n")
    add_library(vardle_pch OBJECT "${CMAKE_BINARY_DIR}/vardle_pch.cpp")
    vardle_target_defaults(vardle_pch)
    target_precompile_headers(vardle_pch PRIVATE ${VARDLE_PCH_HEADERS})
endif()

# vardle_module(<target> DIRS <folders under Sources>... [EXCLUDE <folders under Sources>...] [DEPS <targets>...])
# Every .cpp and .hpp below the folders belongs to the module, minus excluded
# folders (which are modules of their own).
function(vardle_module target)
    cmake_parse_arguments(M "" "" "DIRS;EXCLUDE;DEPS" ${ARGN})
    set(sources)
    foreach(dir IN LISTS M_DIRS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS
            "${CMAKE_SOURCE_DIR}/Sources/${dir}/*.cpp"
            "${CMAKE_SOURCE_DIR}/Sources/${dir}/*.c"
            "${CMAKE_SOURCE_DIR}/Sources/${dir}/*.hpp")
        list(APPEND sources ${found})
    endforeach()
    foreach(ex IN LISTS M_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "/Sources/${ex}/")
    endforeach()
    list(FILTER sources INCLUDE REGEX "\\.(cpp|c|hpp)$")
    if(NOT sources)
        # A module that has no code yet still links for its dependants.
        set(stub "${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp")
        file(WRITE "${stub}" "")
        set(sources "${stub}")
    endif()
    add_library(${target} STATIC ${sources})
    vardle_target_defaults(${target})
    target_link_libraries(${target} PUBLIC ${M_DEPS})
endfunction()

# vardle_tree_paths(<sources>...): VARDLE_SOURCE_DIR, VARDLE_BINARY_DIR and VARDLE_FIXTURES_DIR
# for the sources that name them or include a test header that does: Tests/Support/TreePaths.hpp in
# front of each, whose functions return the paths from one file written for this build folder
# (linked through vardle_testsupport). Their commands are then the same in every clone, so the
# compiler cache shares their objects.
function(vardle_tree_paths)
    set(macro_pattern "VARDLE_(SOURCE|BINARY|FIXTURES)_DIR")
    get_property(users GLOBAL PROPERTY VARDLE_TREE_PATH_HEADERS)
    get_property(known GLOBAL PROPERTY VARDLE_TREE_PATH_HEADERS_KNOWN)
    if(NOT known)
        # Test headers that name the paths, then those that include one of them, until none is added.
        file(GLOB_RECURSE headers "${CMAKE_SOURCE_DIR}/Tests/*.hpp")
        set(users)
        set(pattern "${macro_pattern}")
        while(TRUE)
            set(added FALSE)
            foreach(header IN LISTS headers)
                if(header IN_LIST users)
                    continue()
                endif()
                file(READ "${header}" text)
                if(text MATCHES "${pattern}")
                    list(APPEND users "${header}")
                    set(added TRUE)
                endif()
            endforeach()
            if(NOT added)
                break()
            endif()
            set(names)
            foreach(header IN LISTS users)
                get_filename_component(base "${header}" NAME)
                string(REPLACE "." "\\." base "${base}")
                list(APPEND names "${base}")
            endforeach()
            list(JOIN names "|" alternatives)
            set(pattern "${macro_pattern}|#include \"([^\"]*/)?(${alternatives})\"")
        endwhile()
        set_property(GLOBAL PROPERTY VARDLE_TREE_PATH_HEADERS "${users}")
        set_property(GLOBAL PROPERTY VARDLE_TREE_PATH_PATTERN "${pattern}")
        set_property(GLOBAL PROPERTY VARDLE_TREE_PATH_HEADERS_KNOWN TRUE)
    endif()
    get_property(pattern GLOBAL PROPERTY VARDLE_TREE_PATH_PATTERN)
    foreach(source IN LISTS ARGN)
        file(READ "${source}" text)
        if(text MATCHES "${pattern}")
            set_property(SOURCE "${source}" APPEND PROPERTY COMPILE_OPTIONS
                -include "${CMAKE_SOURCE_DIR}/Tests/Support/TreePaths.hpp")
        endif()
    endforeach()
endfunction()

# vardle_test(<name> [DEPS <targets>...] [EXCLUDE <subfolders or files>...]): one test executable
# from Tests/<name>/**/*.cpp, minus subfolders that build programs of their own and files that
# a library of their own shares with other targets.
function(vardle_test name)
    cmake_parse_arguments(T "" "" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    foreach(ex IN LISTS T_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "/${ex}(/|$)")
    endforeach()
    if(NOT sources)
        return()
    endif()
    set(target ${name}Tests)
    add_executable(${target} ${sources})
    vardle_target_defaults(${target})
    target_link_libraries(${target} PRIVATE vardle_testsupport ${T_DEPS})
    vardle_tree_paths(${sources})
    gtest_discover_tests(${target}
        TEST_PREFIX "${name}."
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300)
endfunction()

# vardle_benchmark(<name> SOURCES <files> DEPS <targets>)
function(vardle_benchmark name)
    cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    vardle_target_defaults(${name})
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${B_DEPS})
endfunction()
