# Included by the root CMakeLists.txt when VARDLE_FUZZ is on, before the modules: the whole
# folder is built with clang, libFuzzer's coverage and the address and undefined-behaviour
# sanitizers, and holds only the harnesses (Tests/Fuzz/CMakeLists.txt) and what they need.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VARDLE_FUZZ needs clang (configure with CMAKE_CXX_COMPILER=clang++-14, or use Tests/Fuzz/run.sh)")
endif()
set(VARDLE_TESTS OFF)
set(VARDLE_BENCHMARKS OFF)

# What keeps this folder's build short (it runs in make test on two cores): each module's files
# compile as one unit (names at file scope are unique per target, so they do not clash), with
# the shared precompiled header (Tests/Fuzz/CMakeLists.txt leaves Qt's out of it); assertions
# stay on, debug information off (the sanitizers' reports still name the functions).
set(CMAKE_UNITY_BUILD ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 0)
set(VARDLE_UNITY OFF)
set(VARDLE_PCH ON)
set(VARDLE_FUZZ_OPT "-O1" CACHE STRING "Optimisation flags of the fuzz build")
set(CMAKE_BUILD_TYPE Fuzz)
set(CMAKE_CXX_FLAGS_FUZZ "${VARDLE_FUZZ_OPT}")
set(CMAKE_C_FLAGS_FUZZ "${VARDLE_FUZZ_OPT}")

option(VARDLE_FUZZ_COVERAGE "Instrument for line coverage (llvm-cov) in place of the sanitizers" OFF)
if(VARDLE_FUZZ_COVERAGE)
    add_compile_options(-fsanitize=fuzzer-no-link -fprofile-instr-generate -fcoverage-mapping)
    add_link_options(-fprofile-instr-generate)
else()
    # -fno-sanitize=function: clang 14 cannot emit its check beside the coverage tables in
    # coroutine frames ("Cannot represent a difference across sections").
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-unknown-warning-option>)
# ccache reuses objects built with clang's precompiled header only when it carries no time stamp.
add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
# lld links an instrumented harness in a fifth of the time ld takes.
add_link_options(-fuse-ld=lld)
# clang 14 cannot use libstdc++ 12's <expected>; compat/expected stands in (see there).
include_directories(BEFORE SYSTEM "${CMAKE_CURRENT_LIST_DIR}/compat")
