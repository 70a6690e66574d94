# Installs the build in BUILD_DIR into an emptied STAGE_DIR, as a package
# build would with DESTDIR:
#   cmake -DBUILD_DIR=... -DSTAGE_DIR=... -P stage_install.cmake
file(REMOVE_RECURSE "${STAGE_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${STAGE_DIR}" "${CMAKE_COMMAND}" --install "${BUILD_DIR}"
                OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install into ${STAGE_DIR} failed: ${result}")
endif()
