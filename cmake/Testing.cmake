# Every test runs in a network namespace of its own with only loopback (tests/support/private-network),
# in the normal and the sanitizer pass alike. Register tests as
#   add_test(NAME x COMMAND ${CORVANE_TEST_GUARD} -- program args...)
# or through corvane_add_test(); the private_network test checks that none escapes it.
option(CORVANE_TRACE_SOCKETS
       "Also trace every test's connects and list attempts beyond loopback (a diagnostic; not with CORVANE_SANITIZE)" OFF)
set(CORVANE_TEST_GUARD ${PROJECT_SOURCE_DIR}/tests/support/private-network)
if(CORVANE_TRACE_SOCKETS)
  list(APPEND CORVANE_TEST_GUARD --trace)
endif()
