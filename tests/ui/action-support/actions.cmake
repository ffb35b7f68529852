# The window-action tests: each folder includes this file and calls
# action_test() per QtTest executable. The executables run a real main
# window on private servers (see action-harness.hpp).
set(CMAKE_AUTOMOC ON)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Test)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ACTIONS_XCB REQUIRED IMPORTED_TARGET xcb)
set(ACTION_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})

# action_test(name SOURCES ... [LABELS ...] [TIMEOUT s] [NO_TEST])
function(action_test name)
  cmake_parse_arguments(A "NO_TEST" "TIMEOUT" "SOURCES;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${ACTION_SUPPORT_DIR}/test-types.cpp)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZIZ_TEST_BIN_DIR}
    INSTALL_RPATH "${ZIZ_RUN_LIB}" AUTOMOC ON)
  target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:mivora-ui,BINARY_DIR>/mivora-ui_autogen/include
    ${CMAKE_SOURCE_DIR}/tests/ui ${ACTION_SUPPORT_DIR})
  target_compile_definitions(${name} PRIVATE MIVORA_DATA_DIR="${CMAKE_SOURCE_DIR}/data/rur-evuvid")
  target_link_libraries(${name} PRIVATE mivora-ui ziz_test_fixtures Qt5::Test PkgConfig::ACTIONS_XCB)
  if(TARGET ziz_data_files)
    add_dependencies(${name} ziz_data_files)
  endif()
  ziz_apply_sanitizer(${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 180)
  endif()
  if(NOT A_NO_TEST)
    action_test_run(${name} ${name} LABELS ${A_LABELS} TIMEOUT ${A_TIMEOUT})
  endif()
endfunction()

# action_test_run(test-name executable [LABELS ...] [TIMEOUT s] [ENV k=v ...])
# One more ctest entry for an executable of action_test().
function(action_test_run test exe)
  cmake_parse_arguments(A "" "TIMEOUT" "LABELS;ENV" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 180)
  endif()
  # Qt's X and font libraries keep their allocations to exit.
  ziz_add_test(${test} COMMAND ${exe} LABELS ${A_LABELS} TIMEOUT ${A_TIMEOUT} NO_LEAK_CHECK
    ENV QT_QPA_PLATFORM=xcb ${A_ENV})
endfunction()
