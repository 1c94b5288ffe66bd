# Configures and builds the application once more, with its built-in release
# address on loopback, for the update panel's end-to-end test.
# Given: SOURCE, BUILD, BUILD_TYPE, BASE_URL, JOBS.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DMOVRI_UPDATE_BASE_URL=${BASE_URL}
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target movri-vsp -j ${JOBS}
  COMMAND_ERROR_IS_FATAL ANY)
