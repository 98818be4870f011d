# orvane_module(NAME [NO_WINDOWS] sources...): a module library named exactly as the
# deliverable (Registration.so, Project.so, ...), no "lib" prefix, exporting only its marked
# functions. NO_WINDOWS: a library that opens no window links the core only, never Qt's GUI
# libraries.
function(orvane_module name)
  cmake_parse_arguments(M "NO_WINDOWS" "" "" ${ARGN})
  add_library(${name} MODULE ${M_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so")
  if(M_NO_WINDOWS)
    target_link_libraries(${name} PRIVATE orvane_core)
  else()
    target_link_libraries(${name} PRIVATE orvane_ui orvane_core)
  endif()
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined
    -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/module-exports.map)
  # Loaded with dlopen, never linked against: plain files, not executables.
  install(TARGETS ${name} LIBRARY DESTINATION ${ORVANE_INSTALL_PKGLIBDIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# orvane_program(NAME sources...): a program that ships beside the module libraries (Restore,
# Import, and any helper program they start). It lands in the build's program folder and,
# installed, in the package's library folder, where libraryDirectory() finds it; only the
# launcher, orvane-init and orvane-migrate go to bin/.
function(orvane_program name)
  add_executable(${name} ${ARGN})
  install(TARGETS ${name} RUNTIME DESTINATION ${ORVANE_INSTALL_PKGLIBDIR})
endfunction()

# The file the test run's PostgreSQL server is described in (tests/support/TestServer.sh).
set(ORVANE_TEST_SERVER_INFO ${CMAKE_BINARY_DIR}/testtmp/pg-server.info)

# The labels a test carries (at least one; `ctest -L LABEL` picks them):
#   unit     one library's code in the test's own process (and helper programs of the test),
#            no server, no window: the whole set runs in well under a minute
#   gui      windows, driven offscreen (or on a display of the test's own)
#   server   a PostgreSQL server: the test run's (SERVER) or servers the test starts itself
#   e2e      the built programs and module libraries run as users and hosts run them, and
#            whole processes killed midway
#   package  the Debian package built from the build folder
set(ORVANE_TEST_LABELS unit gui server e2e package)

# orvane_check_labels(TEST labels...): stops the configuration on a test without a label or
# with a label not listed above.
function(orvane_check_labels name)
  if(NOT ARGN)
    message(FATAL_ERROR "test ${name} has no label (one of: ${ORVANE_TEST_LABELS})")
  endif()
  foreach(label ${ARGN})
    if(NOT label IN_LIST ORVANE_TEST_LABELS)
      message(FATAL_ERROR "test ${name}: unknown label ${label} (one of: ${ORVANE_TEST_LABELS})")
    endif()
  endforeach()
endfunction()

# The environment of a test run under sanitizers: reports stop the test with a failure, and
# the suppressions of tests/support/sanitizer name what is not ours.
set(ORVANE_SANITIZER_ENV)
if(ORVANE_SANITIZE)
  set(supp ${CMAKE_SOURCE_DIR}/tests/support/sanitizer)
  list(APPEND ORVANE_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0"
    "LSAN_OPTIONS=suppressions=${supp}/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${supp}/ubsan.supp"
    "TSAN_OPTIONS=halt_on_error=0:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=${supp}/tsan.supp")
endif()

# orvane_test(NAME sources... [SERVER] [LABELS labels...] [LIBS libs...]): one test program
# registered with ctest, run offscreen in a temporary application directory of its own.
# SERVER: it runs cases on the test run's PostgreSQL server too, which the fixture pg_server
# starts before it; it implies the label server.
function(orvane_test name)
  cmake_parse_arguments(T "SERVER" "" "LIBS;LABELS" ${ARGN})
  if(T_SERVER)
    list(APPEND T_LABELS server)
  endif()
  orvane_check_labels(${name} ${T_LABELS})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE orvane_testsupport ${T_LIBS} GTest::gtest)
  add_test(NAME ${name} COMMAND ${name})
  set(env QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 ORVANE_APPDIR=${ORVANE_APPDIR}
    ORVANE_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp ORVANE_TEST_SERVER=${ORVANE_TEST_SERVER_INFO}
    ${ORVANE_SANITIZER_ENV})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300 LABELS "${T_LABELS}")
  if(T_SERVER)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED pg_server)
  endif()
endfunction()

# orvane_test_label(TEST labels...): the labels of a test registered with add_test (scripts).
function(orvane_test_label name)
  orvane_check_labels(${name} ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS "${ARGN}")
endfunction()

# orvane_test_program(NAME sources... [LIBS libs...]): a program a test starts (a driver, a
# host, a loader), built beside the test programs; not a test itself.
function(orvane_test_program name)
  cmake_parse_arguments(P "" "" "LIBS" ${ARGN})
  add_executable(${name} ${P_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()
