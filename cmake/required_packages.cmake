# Configure-time checks of what a build needs. A missing piece stops the
# configure at once with one line that names the Debian package and the
# command that installs it, instead of a link error far from the cause.
#
#   wireglobe_require(TARGET X11::Xrandr PACKAGE libxrandr-dev FROM run)
#       an imported target that a find_package call before it should have made
#   wireglobe_require(PKG_CONFIG wayland-client PACKAGE libwayland-dev FROM run)
#       a pkg-config module; makes the target PkgConfig::wayland-client
#   wireglobe_require(PROGRAM Xvfb PACKAGE xvfb FROM test)
#       a program the tests run; sets WIREGLOBE_PROGRAM_<name> to its path
#
# FROM names the list of scripts/deps.sh that holds the package: run (the
# saver's build), unit (the unit tests), test (every test and benchmark) or
# windows (the cross build of wireglobe.scr, its installer and its tests).

function(wireglobe_require)
  cmake_parse_arguments(PARSE_ARGV 0 need "" "TARGET;PKG_CONFIG;PROGRAM;PACKAGE;FROM" "")
  if(NOT need_PACKAGE OR NOT need_FROM MATCHES "^(run|unit|test|windows)$")
    message(FATAL_ERROR "wireglobe_require: give PACKAGE <debian package> and FROM run, unit, test or windows")
  endif()

  if(need_TARGET)
    set(what "${need_TARGET}")
    set(found FALSE)
    if(TARGET ${need_TARGET})
      set(found TRUE)
    endif()
  elseif(need_PKG_CONFIG)
    set(what "the pkg-config module ${need_PKG_CONFIG}")
    find_package(PkgConfig QUIET)
    set(found FALSE)
    if(PKG_CONFIG_FOUND)
      pkg_check_modules(${need_PKG_CONFIG} QUIET IMPORTED_TARGET GLOBAL ${need_PKG_CONFIG})
      if(${need_PKG_CONFIG}_FOUND)
        set(found TRUE)
      endif()
    else()
      set(what "pkg-config (to look up ${need_PKG_CONFIG})")
      set(need_PACKAGE pkg-config)
    endif()
  elseif(need_PROGRAM)
    set(what "the program ${need_PROGRAM}")
    find_program(WIREGLOBE_PROGRAM_${need_PROGRAM} ${need_PROGRAM})
    set(found FALSE)
    if(WIREGLOBE_PROGRAM_${need_PROGRAM})
      set(found TRUE)
    endif()
  else()
    message(FATAL_ERROR "wireglobe_require: give TARGET, PKG_CONFIG or PROGRAM")
  endif()

  if(NOT found)
    if(need_FROM STREQUAL "test")
      set(whole "scripts/deps.sh test installs all the tests need; -DWIREGLOBE_E2E=OFF builds the unit tests alone, -DBUILD_TESTING=OFF -DWIREGLOBE_BENCH=OFF the saver alone")
    elseif(need_FROM STREQUAL "windows")
      set(whole "scripts/deps.sh windows installs all the Windows build needs")
    elseif(need_FROM STREQUAL "unit")
      set(whole "scripts/deps.sh unit installs what the unit tests need; -DBUILD_TESTING=OFF -DWIREGLOBE_BENCH=OFF builds the saver alone")
    else()
      set(whole "scripts/deps.sh run installs all the saver needs")
    endif()
    # The leading blank keeps CMake from wrapping the line.
    message(FATAL_ERROR " wireglobe: ${what} is missing: install the Debian package ${need_PACKAGE} (${whole})")
  endif()
endfunction()
