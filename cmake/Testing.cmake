# Every test command starts with the loopback guard (tests/support/loopback-only): a test that tries
# to reach beyond this machine fails. Register tests as
#   add_test(NAME x COMMAND ${CORVANE_TEST_GUARD} -- program args...)
# or through corvane_add_test(); the loopback_guard test checks that none escapes it.
# LeakSanitizer cannot run under ptrace, so sanitizer builds keep the private networks but do not trace.
if(CORVANE_SANITIZE)
  set(_corvane_trace_default OFF)
else()
  set(_corvane_trace_default ON)
endif()
option(CORVANE_TRACE_SOCKETS "Trace every test's connects and sends and fail those beyond loopback"
       ${_corvane_trace_default})

set(CORVANE_TEST_GUARD ${PROJECT_SOURCE_DIR}/tests/support/loopback-only)
if(NOT CORVANE_TRACE_SOCKETS)
  list(APPEND CORVANE_TEST_GUARD --no-trace)
endif()
