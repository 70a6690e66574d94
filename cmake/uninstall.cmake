# Removes what `cmake --install` put (install_manifest.txt, under DESTDIR when
# set), the link a /usr/local install's user made for MATE's screen saver
# (the README's `sudo ln -s`) when it leads to this launcher, and the folders
# only wireglobe uses once they are empty, deepest first. Run by the uninstall target:
#   cmake -DMANIFEST=... -DLAUNCHER=... -DMATE_LINK=... -DFOLDERS=A|B|... -P uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "uninstall: ${MANIFEST} does not exist: nothing was installed from this build folder "
                      "(cmake --install writes it)")
endif()
set(destdir "$ENV{DESTDIR}")
file(STRINGS "${MANIFEST}" installed)
foreach(path IN LISTS installed)
  if(EXISTS "${destdir}${path}" OR IS_SYMLINK "${destdir}${path}")
    message(STATUS "uninstall: removing ${destdir}${path}")
    file(REMOVE "${destdir}${path}")
    if(EXISTS "${destdir}${path}" OR IS_SYMLINK "${destdir}${path}")
      message(FATAL_ERROR "uninstall: cannot remove ${destdir}${path} (as root: sudo)")
    endif()
  endif()
endforeach()
if(IS_SYMLINK "${destdir}${MATE_LINK}")
  file(READ_SYMLINK "${destdir}${MATE_LINK}" target)
  if(target STREQUAL LAUNCHER)
    message(STATUS "uninstall: removing ${destdir}${MATE_LINK}")
    file(REMOVE "${destdir}${MATE_LINK}")
  endif()
endif()
string(REPLACE "|" ";" folders "${FOLDERS}")
foreach(folder IN LISTS folders)
  file(GLOB left LIST_DIRECTORIES true "${destdir}${folder}/*" "${destdir}${folder}/.*")
  if(IS_DIRECTORY "${destdir}${folder}" AND NOT left)
    file(REMOVE_RECURSE "${destdir}${folder}")  # empty: only the folder itself goes
  endif()
endforeach()
