# make install: vardle with its private libmpv beside it (opened from there on first use), the data folder
# <prefix>/share/quillbox, the desktop entry, the skin files' MIME type and the hicolor icon.
# DESTDIR is honoured.
include(GNUInstallDirs)

set(VARDLE_INSTALL_LIBDIR "${CMAKE_INSTALL_LIBDIR}/quillbox")
# No rpath: the program links no private library, and LibMPV finds libmpv beside the install.
set_target_properties(vardle PROPERTIES SKIP_BUILD_RPATH ON)
install(TARGETS vardle RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

if(VARDLE_LIBMPV_PREFIX)
    get_filename_component(_vardle_libmpv_file "${VARDLE_LIBMPV_PREFIX}/lib/libmpv.so.2" REALPATH)
    install(FILES "${_vardle_libmpv_file}" DESTINATION "${VARDLE_INSTALL_LIBDIR}" RENAME "libmpv.so.2"
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

set(_vardle_data "${CMAKE_INSTALL_DATADIR}/quillbox")
install(FILES "${CMAKE_SOURCE_DIR}/Resources/icons/AppIcon.png" "${CMAKE_SOURCE_DIR}/Resources/icons/AppIconDancing.png"
        DESTINATION "${_vardle_data}/icons")
# A real file, never compiled in, so the self-test finds out when the data folder is incomplete.
install(FILES "${CMAKE_SOURCE_DIR}/Resources/selftest.txt" DESTINATION "${_vardle_data}")
foreach(_vardle_document THIRD_PARTY_NOTICES.md LICENSE CREDITS.md)
    if(EXISTS "${CMAKE_SOURCE_DIR}/${_vardle_document}")
        install(FILES "${CMAKE_SOURCE_DIR}/${_vardle_document}" DESTINATION "${_vardle_data}/documents")
    endif()
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/Resources/quillbox.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_SOURCE_DIR}/Resources/icons/AppIcon.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/512x512/apps" RENAME "quillbox.png")

# The desktop's handler cache, for a real install only: a staged one is the packager's business.
install(CODE "
    find_program(_vardle_udd update-desktop-database)
    if(_vardle_udd AND \"\$ENV{DESTDIR}\" STREQUAL \"\")
        execute_process(COMMAND \"\${_vardle_udd}\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
    endif()")

# The skin files' own MIME type, so file managers offer Quillbox for *.wsz and not for every zip.
install(FILES "${CMAKE_SOURCE_DIR}/Resources/quillbox-skin.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/mime/packages"
        RENAME "quillbox.xml")
install(CODE "
    find_program(_vardle_umd update-mime-database)
    if(_vardle_umd AND \"\$ENV{DESTDIR}\" STREQUAL \"\")
        execute_process(COMMAND \"\${_vardle_umd}\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/mime\")
    endif()")

# The maintainer's catalogue tool: a plain program beside vardle, without libmpv.
install(TARGETS catalog-tool RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The debug information names the folders the build ran in: the installed programs go without it
# (the build tree's copies keep it), so they carry no path of the machine they were built on.
foreach(_vardle_program vardle catalog-tool)
    install(CODE "
        set(_vardle_installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${_vardle_program}\")
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-debug \"\${_vardle_installed}\"
                        RESULT_VARIABLE _vardle_stripped)
        if(NOT _vardle_stripped EQUAL 0)
            message(FATAL_ERROR \"cannot take the debug information out of \${_vardle_installed}\")
        endif()")
endforeach()
