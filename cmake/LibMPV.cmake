# vardle_libmpv: the private libmpv that scripts/build-mpv.sh builds with our
# pull audio driver inside. The programs do not link it: Sources/MPV/LibMPV opens
# it by its full path on first use, so the system's libmpv2 (same soname, no
# driver) is never picked. vardle_libmpv_headers gives its headers; the imported
# library itself (with an rpath to its folder) is only for the tests and
# benchmarks that talk to libmpv directly.
#
# Looked for in VARDLE_MPV_PREFIX (default <build dir>/mpv-prefix), then in
# <source>/build/mpv-prefix, where `make setup` installs it, so that other
# build folders find it without flags.

set(_vardle_mpv_candidates "${VARDLE_MPV_PREFIX}" "${CMAKE_SOURCE_DIR}/build/mpv-prefix")
set(VARDLE_LIBMPV_PREFIX "")
foreach(_candidate IN LISTS _vardle_mpv_candidates)
    if(EXISTS "${_candidate}/lib/libmpv.so.2" AND EXISTS "${_candidate}/include/mpv/client.h")
        set(VARDLE_LIBMPV_PREFIX "${_candidate}")
        break()
    endif()
endforeach()

if(NOT VARDLE_LIBMPV_PREFIX)
    message(FATAL_ERROR
        "The private libmpv was not found in ${VARDLE_MPV_PREFIX} nor in "
        "${CMAKE_SOURCE_DIR}/build/mpv-prefix. Run `make setup` (scripts/setup.sh) first.")
endif()
message(STATUS "Private libmpv: ${VARDLE_LIBMPV_PREFIX}")
# A program run from the build tree opens <build>/mpv-prefix/lib/libmpv.so.2 (Core/BuildTree): a
# prefix found elsewhere is linked there.
get_filename_component(_vardle_mpv_found "${VARDLE_LIBMPV_PREFIX}" REALPATH)
get_filename_component(_vardle_mpv_here "${CMAKE_BINARY_DIR}/mpv-prefix" REALPATH)
if(NOT _vardle_mpv_found STREQUAL _vardle_mpv_here)
    if(IS_SYMLINK "${CMAKE_BINARY_DIR}/mpv-prefix" OR NOT EXISTS "${CMAKE_BINARY_DIR}/mpv-prefix")
        file(REMOVE "${CMAKE_BINARY_DIR}/mpv-prefix")
        file(CREATE_LINK "${_vardle_mpv_found}" "${CMAKE_BINARY_DIR}/mpv-prefix" SYMBOLIC)
    else()
        message(WARNING "${CMAKE_BINARY_DIR}/mpv-prefix is not the private libmpv found (${VARDLE_LIBMPV_PREFIX}): "
                        "the programs in this build folder open the one in mpv-prefix")
    endif()
endif()

add_library(vardle_libmpv_headers INTERFACE IMPORTED GLOBAL)
set_target_properties(vardle_libmpv_headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${VARDLE_LIBMPV_PREFIX}/include")

# Where the loader looks in an install: the copy relative to the program's folder (make install).
# A program in the build tree finds the build's own through its runpath.
include(GNUInstallDirs)
set(VARDLE_INSTALL_LIBDIR "${CMAKE_INSTALL_LIBDIR}/quillbox")
file(RELATIVE_PATH VARDLE_LIBMPV_INSTALLED "/${CMAKE_INSTALL_BINDIR}" "/${VARDLE_INSTALL_LIBDIR}/libmpv.so.2")

add_library(vardle_libmpv SHARED IMPORTED GLOBAL)
set_target_properties(vardle_libmpv PROPERTIES
    IMPORTED_LOCATION "${VARDLE_LIBMPV_PREFIX}/lib/libmpv.so.2"
    IMPORTED_SONAME "libmpv.so.2"
    INTERFACE_INCLUDE_DIRECTORIES "${VARDLE_LIBMPV_PREFIX}/include"
    INTERFACE_LINK_OPTIONS "LINKER:-rpath,${VARDLE_LIBMPV_PREFIX}/lib")
