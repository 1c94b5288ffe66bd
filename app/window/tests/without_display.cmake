# Runs the application with no X display and a Wayland display that does not
# exist: it must exit non-zero with the fatal start-up message.
execute_process(
  COMMAND env -u DISPLAY WAYLAND_DISPLAY=movri-vsp-no-such-display ${APP}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  TIMEOUT 60)
if(NOT status MATCHES "^[0-9]+$")
  message(FATAL_ERROR "the application did not exit by itself: ${status}; stderr: ${errors}")
endif()
if(status EQUAL 0)
  message(FATAL_ERROR "the application exited with status 0 without a display; stderr: ${errors}")
endif()
if(NOT errors MATCHES "^failed to run Movri VSP: [^\n]+")
  message(FATAL_ERROR "expected the message 'failed to run Movri VSP: <reason>' on stderr, got: ${errors}")
endif()
message(STATUS "exit status ${status}, stderr: ${errors}")
