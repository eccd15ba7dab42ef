# vardle_libmpv: the private libmpv that scripts/build-mpv.sh builds with our
# pull audio driver inside. Linked by full path with an rpath to its folder, so
# the loader never picks the system's libmpv2 (same soname, no driver).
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

add_library(vardle_libmpv SHARED IMPORTED GLOBAL)
set_target_properties(vardle_libmpv PROPERTIES
    IMPORTED_LOCATION "${VARDLE_LIBMPV_PREFIX}/lib/libmpv.so.2"
    IMPORTED_SONAME "libmpv.so.2"
    INTERFACE_INCLUDE_DIRECTORIES "${VARDLE_LIBMPV_PREFIX}/include"
    INTERFACE_LINK_OPTIONS "LINKER:-rpath,${VARDLE_LIBMPV_PREFIX}/lib")
