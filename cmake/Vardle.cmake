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
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${VARDLE_WARNINGS}>)
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/Sources")
    if(VARDLE_DEBUG_BUILD)
        target_compile_definitions(${target} PUBLIC VARDLE_DEBUG_BUILD=1)
    endif()
endfunction()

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

# vardle_test(<name> [DEPS <targets>...] [EXCLUDE <subfolders>...]): one test executable from
# Tests/<name>/**/*.cpp, minus subfolders that build programs of their own.
function(vardle_test name)
    cmake_parse_arguments(T "" "" "DEPS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    foreach(ex IN LISTS T_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "/${ex}/")
    endforeach()
    if(NOT sources)
        return()
    endif()
    set(target ${name}Tests)
    add_executable(${target} ${sources})
    vardle_target_defaults(${target})
    target_link_libraries(${target} PRIVATE vardle_testsupport ${T_DEPS})
    target_compile_definitions(${target} PRIVATE
        VARDLE_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/Tests/Fixtures"
        VARDLE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        VARDLE_BINARY_DIR="${CMAKE_BINARY_DIR}")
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
