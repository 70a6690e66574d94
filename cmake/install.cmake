# Installing the saver:
#   bin/wireglobe                    the launcher a user runs, from any folder
#   libexec/wireglobe/wireglobe      the saver itself, which reads ./data.dat
#   share/wireglobe/data.dat         the coastlines
#   share/man/man1/wireglobe.1       the manual page
#   share/doc/wireglobe/             LICENSE and DATA-NOTICE
#   share/applications/screensavers/wireglobe.desktop
#                                    the entry MATE's (and Xfce's) screen saver lists
#   libexec/xscreensaver/wireglobe   a link to the launcher, where MATE's screen
#                                    saver looks for the programs of its entries
#   libexec/xsecurelock/wireglobe    a link to the launcher, where xsecurelock
#                                    looks for a saver named without a path
# The prefix is CMAKE_INSTALL_PREFIX (/usr/local unless told); DESTDIR is honoured.

include(GNUInstallDirs)

set(WIREGLOBE_PROGRAM_DIR "${CMAKE_INSTALL_LIBEXECDIR}/wireglobe")
set(WIREGLOBE_DATA_DIR "${CMAKE_INSTALL_DATADIR}/wireglobe")

# The same folders as full paths, as they will be after installing.
function(wireglobe_full_path variable relative)
  cmake_path(ABSOLUTE_PATH relative BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE OUTPUT_VARIABLE full)
  string(REGEX REPLACE "(.)/$" "\\1" full "${full}")
  set(${variable} "${full}" PARENT_SCOPE)
endfunction()
wireglobe_full_path(WIREGLOBE_FULL_BINDIR "${CMAKE_INSTALL_BINDIR}")
wireglobe_full_path(WIREGLOBE_FULL_PROGRAM_DIR "${WIREGLOBE_PROGRAM_DIR}")
wireglobe_full_path(WIREGLOBE_FULL_DATA_DIR "${WIREGLOBE_DATA_DIR}")

# The saver's "cannot open data.dat" message names the installed copy.
target_compile_definitions(wireglobe_installed_data_dir PRIVATE
                           WIREGLOBE_INSTALLED_DATA_DIR="${WIREGLOBE_FULL_DATA_DIR}")

# The launcher finds the saver and the data relative to itself first, so that
# an installed tree that was moved (or staged under DESTDIR) still works.
file(RELATIVE_PATH WIREGLOBE_BIN_TO_PROGRAM "${WIREGLOBE_FULL_BINDIR}" "${WIREGLOBE_FULL_PROGRAM_DIR}/wireglobe")
file(RELATIVE_PATH WIREGLOBE_BIN_TO_DATA "${WIREGLOBE_FULL_BINDIR}" "${WIREGLOBE_FULL_DATA_DIR}")
configure_file("${PROJECT_SOURCE_DIR}/packaging/wireglobe.sh.in" "${PROJECT_BINARY_DIR}/launcher/wireglobe" @ONLY)

install(TARGETS wireglobe RUNTIME DESTINATION "${WIREGLOBE_PROGRAM_DIR}")
install(PROGRAMS "${PROJECT_BINARY_DIR}/launcher/wireglobe" DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/data.dat" DESTINATION "${WIREGLOBE_DATA_DIR}")
# The manual page names the files where this build installs them.
wireglobe_full_path(WIREGLOBE_FULL_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/wireglobe")
file(READ "${PROJECT_SOURCE_DIR}/man/wireglobe.1" manual)
string(REPLACE "/usr/local/share/doc/wireglobe" "${WIREGLOBE_FULL_DOC_DIR}" manual "${manual}")
wireglobe_full_path(WIREGLOBE_FULL_APPLICATIONS_DIR "${CMAKE_INSTALL_DATADIR}/applications")
string(REPLACE "/usr/local/share/applications" "${WIREGLOBE_FULL_APPLICATIONS_DIR}" manual "${manual}")
wireglobe_full_path(WIREGLOBE_FULL_XSCREENSAVER_DATA_DIR "${CMAKE_INSTALL_DATADIR}/xscreensaver")
string(REPLACE "/usr/local/share/xscreensaver" "${WIREGLOBE_FULL_XSCREENSAVER_DATA_DIR}" manual "${manual}")
string(REPLACE "/usr/local/share/wireglobe" "${WIREGLOBE_FULL_DATA_DIR}" manual "${manual}")
string(REPLACE "/usr/local/libexec/wireglobe" "${WIREGLOBE_FULL_PROGRAM_DIR}" manual "${manual}")
wireglobe_full_path(WIREGLOBE_FULL_LIBEXECDIR "${CMAKE_INSTALL_LIBEXECDIR}")
string(REPLACE "/usr/local/libexec/xsecurelock" "${WIREGLOBE_FULL_LIBEXECDIR}/xsecurelock" manual "${manual}")
string(REPLACE "\"wireglobe 1.0.0\"" "\"wireglobe ${PROJECT_VERSION}\"" manual "${manual}")
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/man/wireglobe.1" CONTENT "${manual}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/man/wireglobe.1")
install(FILES "${PROJECT_BINARY_DIR}/man/wireglobe.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/packaging/DATA-NOTICE"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/wireglobe")

# Screen saver hosts. MATE's screen saver runs an entry's Exec only when its
# program lies in one of a few fixed folders (/usr/libexec/xscreensaver among
# them, which xscreensaver searches too), and xsecurelock runs a saver named
# without a path only from /usr/libexec/xsecurelock; with the /usr prefix the
# links put the launcher there. The launcher passes the host's arguments and
# environment (XSCREENSAVER_WINDOW) on to the saver.
install(FILES "${PROJECT_SOURCE_DIR}/packaging/wireglobe.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications/screensavers")
# xscreensaver-settings reads a saver's description and the arguments it
# passes from its config folder (with the /usr prefix, its own).
install(FILES "${PROJECT_SOURCE_DIR}/packaging/wireglobe.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/xscreensaver/config")
foreach(host_folder xscreensaver xsecurelock)
  wireglobe_full_path(WIREGLOBE_FULL_HOST_DIR "${CMAKE_INSTALL_LIBEXECDIR}/${host_folder}")
  file(RELATIVE_PATH WIREGLOBE_HOST_TO_LAUNCHER "${WIREGLOBE_FULL_HOST_DIR}" "${WIREGLOBE_FULL_BINDIR}/wireglobe")
  file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/launcher/${host_folder}")
  file(CREATE_LINK "${WIREGLOBE_HOST_TO_LAUNCHER}" "${PROJECT_BINARY_DIR}/launcher/${host_folder}/wireglobe" SYMBOLIC)
  install(FILES "${PROJECT_BINARY_DIR}/launcher/${host_folder}/wireglobe"
          DESTINATION "${CMAKE_INSTALL_LIBEXECDIR}/${host_folder}")
endforeach()

# `cmake --build build --target uninstall` takes it all away again, and the
# folders only wireglobe uses, once empty, deepest first.
wireglobe_full_path(WIREGLOBE_FULL_DATADIR "${CMAKE_INSTALL_DATADIR}")
set(WIREGLOBE_OWN_FOLDERS "${WIREGLOBE_FULL_PROGRAM_DIR}" "${WIREGLOBE_FULL_DATA_DIR}" "${WIREGLOBE_FULL_DOC_DIR}"
    "${WIREGLOBE_FULL_DATADIR}/xscreensaver/config" "${WIREGLOBE_FULL_DATADIR}/xscreensaver"
    "${WIREGLOBE_FULL_APPLICATIONS_DIR}/screensavers" "${WIREGLOBE_FULL_LIBEXECDIR}/xscreensaver"
    "${WIREGLOBE_FULL_LIBEXECDIR}/xsecurelock")
string(JOIN "|" WIREGLOBE_OWN_FOLDERS ${WIREGLOBE_OWN_FOLDERS})
add_custom_target(uninstall
  COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt"
          "-DLAUNCHER=${WIREGLOBE_FULL_BINDIR}/wireglobe" "-DMATE_LINK=/usr/libexec/xscreensaver/wireglobe"
          "-DFOLDERS=${WIREGLOBE_OWN_FOLDERS}" -P "${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake"
  COMMENT "Removing what cmake --install put"
  VERBATIM)
