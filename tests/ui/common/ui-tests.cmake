# What the client's window-test folders share: the executable of one QtTest
# suite and its ctest entries. Each folder includes this file.
include_guard(GLOBAL)

# ui_test_program(name SOURCES ... [LIBS ...])
# In the tests' bin folder, with the client library, the fixtures, QtTest,
# the client's generated form headers and the shipped data folder's path.
function(ui_test_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  # moc is found per folder.
  find_package(Qt5 5.15 REQUIRED COMPONENTS Core Widgets Test)
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZIZ_TEST_BIN_DIR}
    INSTALL_RPATH "${ZIZ_RUN_LIB}" AUTOMOC ON)
  target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:mivora-ui,BINARY_DIR>/mivora-ui_autogen/include)
  target_compile_definitions(${name} PRIVATE MIVORA_DATA_DIR="${CMAKE_SOURCE_DIR}/data/rur-evuvid")
  target_link_libraries(${name} PRIVATE mivora-ui ziz_test_fixtures Qt5::Test ${A_LIBS})
  ziz_apply_sanitizer(${name})
endfunction()

# ui_test_run(test-name executable [LABELS ...] [TIMEOUT s] [ENV k=v ...] [NO_LEAK_CHECK])
# One ctest entry for such an executable; 180 s unless TIMEOUT says.
function(ui_test_run test exe)
  cmake_parse_arguments(A "NO_LEAK_CHECK" "TIMEOUT" "LABELS;ENV" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 180)
  endif()
  set(leaks)
  if(A_NO_LEAK_CHECK)
    set(leaks NO_LEAK_CHECK)
  endif()
  ziz_add_test(${test} COMMAND ${exe} LABELS ${A_LABELS} TIMEOUT ${A_TIMEOUT} ${leaks} ENV ${A_ENV})
endfunction()
