# The window-action tests: each folder includes this file and calls
# action_test() per QtTest executable. The executables run a real main
# window on private servers (see action-harness.hpp).
set(CMAKE_AUTOMOC ON)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Test)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ACTIONS_XCB REQUIRED IMPORTED_TARGET xcb)
set(ACTION_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/../common/ui-tests.cmake)

# action_test(name SOURCES ... [LABELS ...] [TIMEOUT s] [NO_TEST])
function(action_test name)
  cmake_parse_arguments(A "NO_TEST" "TIMEOUT" "SOURCES;LABELS" ${ARGN})
  ui_test_program(${name} SOURCES ${A_SOURCES} ${ACTION_SUPPORT_DIR}/test-types.cpp LIBS PkgConfig::ACTIONS_XCB)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui ${ACTION_SUPPORT_DIR})
  if(TARGET ziz_data_files)
    add_dependencies(${name} ziz_data_files)
  endif()
  if(NOT A_NO_TEST)
    action_test_run(${name} ${name} LABELS ${A_LABELS} TIMEOUT ${A_TIMEOUT})
  endif()
endfunction()

# action_test_run(test-name executable [LABELS ...] [TIMEOUT s] [ENV k=v ...])
# One more ctest entry for an executable of action_test().
function(action_test_run test exe)
  cmake_parse_arguments(A "" "TIMEOUT" "LABELS;ENV" ${ARGN})
  # Qt's X and font libraries keep their allocations to exit.
  ui_test_run(${test} ${exe} LABELS ${A_LABELS} TIMEOUT ${A_TIMEOUT} NO_LEAK_CHECK ENV QT_QPA_PLATFORM=xcb ${A_ENV})
endfunction()
