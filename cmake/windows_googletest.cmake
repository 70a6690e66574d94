# Google Test for the Windows build: Debian ships its sources alone
# (/usr/src/googletest, package googletest), so the configure builds them
# once with this build's toolchain into a prefix of the build's own and
# finds them there. About 11 s, the first time.
set(WIREGLOBE_GTEST_SOURCE /usr/src/googletest CACHE PATH "Google Test's sources, for the Windows build")
set(gtest_prefix "${CMAKE_BINARY_DIR}/googletest")
if(NOT EXISTS "${gtest_prefix}/lib/cmake/GTest/GTestConfig.cmake")
  if(NOT EXISTS "${WIREGLOBE_GTEST_SOURCE}/CMakeLists.txt")
    message(FATAL_ERROR " wireglobe: Google Test's sources are missing from ${WIREGLOBE_GTEST_SOURCE}: install the Debian package googletest (scripts/deps.sh windows)")
  endif()
  message(STATUS "Building Google Test with ${CMAKE_CXX_COMPILER} into ${gtest_prefix}")
  set(gtest_build "${CMAKE_BINARY_DIR}/googletest-build")
  foreach(step
      "-S;${WIREGLOBE_GTEST_SOURCE};-B;${gtest_build};-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE};-DCMAKE_BUILD_TYPE=Release;-DCMAKE_INSTALL_PREFIX=${gtest_prefix};-DBUILD_GMOCK=OFF;-DCMAKE_CXX_STANDARD=20"
      "--build;${gtest_build};-j4"
      "--install;${gtest_build}")
    execute_process(COMMAND ${CMAKE_COMMAND} ${step} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(failed)
      message(FATAL_ERROR " wireglobe: building Google Test for Windows failed (cmake ${step}):\n${output}")
    endif()
  endforeach()
endif()
find_package(GTest CONFIG REQUIRED PATHS "${gtest_prefix}" NO_DEFAULT_PATH CMAKE_FIND_ROOT_PATH_BOTH)
