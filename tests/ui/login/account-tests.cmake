# Shared by the sign-in, course list and update window tests: one QtTest
# executable each, run whole under ctest (or once per NAMED function), on
# its own X server and platform double.
set(CMAKE_AUTOMOC ON)
find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
set(ACCOUNT_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})

function(account_ui_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LABELS;FUNCTIONS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 180)
  endif()
  add_executable(${name} ${A_SOURCES} ${ACCOUNT_TEST_SUPPORT_DIR}/account-test-support.hpp)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZIZ_TEST_BIN_DIR}
    INSTALL_RPATH ${ZIZ_RUN_LIB})
  target_include_directories(${name} PRIVATE ${ACCOUNT_TEST_SUPPORT_DIR}
    $<TARGET_PROPERTY:mivora-ui,BINARY_DIR>/mivora-ui_autogen/include)
  target_compile_definitions(${name} PRIVATE MIVORA_RUN_BIN="${ZIZ_RUN_BIN}")
  target_link_libraries(${name} PRIVATE mivora-ui ziz_test_fixtures platform_double_client Qt5::Test)
  add_dependencies(${name} ziz_data_files)
  ziz_apply_sanitizer(${name})
  # Qt's X and font libraries keep their allocations to exit.
  if(A_FUNCTIONS)
    foreach(fn ${A_FUNCTIONS})
      ziz_add_test(${name}.${fn} COMMAND ${name} ${fn} LABELS ${A_LABELS} TIMEOUT ${A_TIMEOUT} NO_LEAK_CHECK)
    endforeach()
  else()
    ziz_add_test(${name} COMMAND ${name} LABELS ${A_LABELS} TIMEOUT ${A_TIMEOUT} NO_LEAK_CHECK)
  endif()
endfunction()
