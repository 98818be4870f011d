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

# orvane_test(NAME sources... [SERVER] [LIBS libs...]): one test program registered with ctest,
# run offscreen in a temporary application directory of its own. SERVER: it runs cases on the
# test run's PostgreSQL server too, which the fixture pg_server starts before it.
function(orvane_test name)
  cmake_parse_arguments(T "SERVER" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE orvane_testsupport ${T_LIBS} GTest::gtest)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;ORVANE_APPDIR=${ORVANE_APPDIR};ORVANE_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp;ORVANE_TEST_SERVER=${ORVANE_TEST_SERVER_INFO}"
    TIMEOUT 300)
  if(T_SERVER)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED pg_server)
  endif()
endfunction()
