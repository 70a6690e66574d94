# What a Windows user downloads, in dist/ of the build:
#   wireglobe.scr                     the saver, stripped, its data inside it
#   wireglobe-setup.exe               the per-user installer (packaging/windows/wireglobe.nsi)
#   wireglobe-<version>-windows.zip   the .scr with LICENSE.txt and DATA-NOTICE.txt
# scripts/build-windows.sh copies them out.
wireglobe_require(PROGRAM makensis PACKAGE nsis FROM windows)
wireglobe_require(PROGRAM zip PACKAGE zip FROM windows)
find_program(WIREGLOBE_MINGW_STRIP x86_64-w64-mingw32-strip REQUIRED)

set(dist "${CMAKE_BINARY_DIR}/dist")
set(WIREGLOBE_DIST_SCR "${dist}/wireglobe.scr")
set(WIREGLOBE_DIST_SETUP "${dist}/wireglobe-setup.exe")
set(WIREGLOBE_DIST_ZIP "${dist}/wireglobe-${PROJECT_VERSION}-windows.zip")
set(nsi "${PROJECT_SOURCE_DIR}/packaging/windows/wireglobe.nsi")
set(license "${PROJECT_SOURCE_DIR}/LICENSE")
set(notice "${PROJECT_SOURCE_DIR}/packaging/DATA-NOTICE")

add_custom_command(OUTPUT "${WIREGLOBE_DIST_SCR}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${dist}"
  COMMAND ${WIREGLOBE_MINGW_STRIP} -o "${WIREGLOBE_DIST_SCR}" "$<TARGET_FILE:wireglobe_scr>"
  DEPENDS wireglobe_scr
  COMMENT "Stripping wireglobe.scr into ${dist}"
  VERBATIM)
add_custom_command(OUTPUT "${WIREGLOBE_DIST_SETUP}"
  COMMAND ${WIREGLOBE_PROGRAM_makensis} -V2 -DVERSION=${PROJECT_VERSION} "-DSCR=${WIREGLOBE_DIST_SCR}"
          "-DLICENSE=${license}" "-DDATA_NOTICE=${notice}" "-DOUTFILE=${WIREGLOBE_DIST_SETUP}" "${nsi}"
  DEPENDS "${WIREGLOBE_DIST_SCR}" "${nsi}" "${license}" "${notice}"
  COMMENT "makensis: wireglobe-setup.exe"
  VERBATIM)
# The zip's files under the names a Windows user opens; -X: no owner or times
# of this machine beyond the files' own.
set(zip_folder "${CMAKE_BINARY_DIR}/zip-contents")
add_custom_command(OUTPUT "${WIREGLOBE_DIST_ZIP}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${zip_folder}" "${WIREGLOBE_DIST_ZIP}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${zip_folder}"
  COMMAND ${CMAKE_COMMAND} -E copy "${WIREGLOBE_DIST_SCR}" "${zip_folder}/wireglobe.scr"
  COMMAND ${CMAKE_COMMAND} -E copy "${license}" "${zip_folder}/LICENSE.txt"
  COMMAND ${CMAKE_COMMAND} -E copy "${notice}" "${zip_folder}/DATA-NOTICE.txt"
  COMMAND ${WIREGLOBE_PROGRAM_zip} -q -X -j "${WIREGLOBE_DIST_ZIP}" "${zip_folder}/wireglobe.scr"
          "${zip_folder}/LICENSE.txt" "${zip_folder}/DATA-NOTICE.txt"
  DEPENDS "${WIREGLOBE_DIST_SCR}" "${license}" "${notice}"
  COMMENT "zip: the lone .scr with its licence and data notice"
  VERBATIM)
add_custom_target(wireglobe_windows_downloads ALL
  DEPENDS "${WIREGLOBE_DIST_SCR}" "${WIREGLOBE_DIST_SETUP}" "${WIREGLOBE_DIST_ZIP}")
