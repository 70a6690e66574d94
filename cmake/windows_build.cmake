# What the Windows build (cmake/mingw-w64.cmake) needs beyond the compilers:
# the resource compiler, and for the tests wine and a Google Test built with
# the same compilers, which Debian does not ship.
wireglobe_require(PROGRAM x86_64-w64-mingw32-windres PACKAGE binutils-mingw-w64-x86-64 FROM windows)
enable_language(RC)

# The tests run under wine.
if(BUILD_TESTING)
  wireglobe_require(PROGRAM wine PACKAGE wine FROM windows)
  wireglobe_require(PROGRAM wineserver PACKAGE wine FROM windows)
  include(cmake/windows_googletest.cmake)
endif()

# Gives `target` the coastlines of `data_file` as its resource COASTLINES,
# which data/windows_coastline_resource.cpp reads: a lone .scr then works from
# any folder the system starts it in.
function(wireglobe_carry_coastlines target data_file)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_coastlines.rc")
  # windres takes forward slashes; a quote or a backslash in the path would need escaping.
  file(TO_CMAKE_PATH "${data_file}" data_path)
  if(data_path MATCHES "[\"\\\\]")
    message(FATAL_ERROR "wireglobe: the data file's path ${data_path} holds a quote or a backslash, which the resource script cannot name")
  endif()
  file(CONFIGURE OUTPUT "${script}" CONTENT "COASTLINES RCDATA \"${data_path}\"\n")
  target_sources(${target} PRIVATE "${script}")
  set_source_files_properties("${script}" PROPERTIES OBJECT_DEPENDS "${data_file}")
endfunction()

# The tests are listed when ctest runs, under the wine session it is given,
# not at build time: building needs no wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
