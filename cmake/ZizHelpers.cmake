# Shared build helpers.

function(ziz_add_subdirectory_if_present dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# Adds every direct sub-folder of the current folder that has a CMakeLists.txt,
# so areas can be added without editing a shared list.
function(ziz_add_all_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Sanitizer flags for one target (libziz, deps, the client and their tests).
# ZIZ_SANITIZED tells a test that it runs sanitized, so that rate and timing
# checks a sanitizer's slowdown breaks can be left out there.
function(ziz_apply_sanitizer target)
  if(ZIZ_SANITIZE STREQUAL "address")
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  elseif(ZIZ_SANITIZE STREQUAL "thread")
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
  if(ZIZ_SANITIZE)
    target_compile_definitions(${target} PRIVATE ZIZ_SANITIZED=1)
  endif()
endfunction()

# TRUE in `out` for a test defined in the client's test folder, tests/ui.
function(ziz_is_client_test out)
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${CMAKE_SOURCE_DIR}/tests/ui/" at)
  if(at EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The environment of every test, as a list of NAME=value:
# - a session-bus address where no bus listens: a Qt or GLib process with no
#   address at all under X would autolaunch a dbus-daemon that outlives the
#   run (a test that needs a bus starts its own with the fixtures);
# - in sanitizer builds, the runtime options and the suppressions files of
#   tests/sanitizers (reports in uninstrumented system libraries only).
# NO_LEAK_CHECK: leak checking off (Qt's X and font libraries keep their
# allocations to exit). ENV entries come last and win.
function(ziz_test_environment out)
  cmake_parse_arguments(A "NO_LEAK_CHECK" "" "ENV" ${ARGN})
  set(env "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/mivora-test-bus")
  set(supp ${CMAKE_SOURCE_DIR}/tests/sanitizers)
  if(ZIZ_SANITIZE STREQUAL "address")
    if(A_NO_LEAK_CHECK)
      set(leaks 0)
    else()
      set(leaks 1)
    endif()
    # No GL integration for Qt: Mesa's software driver, which Xvfb's GLX
    # would load, is unloaded before the leak check runs, so what it keeps
    # to exit shows as an unnamed module no suppression can match; no test
    # draws with GL.
    list(APPEND env
      "QT_XCB_GL_INTEGRATION=none"
      "ASAN_OPTIONS=detect_leaks=${leaks}:abort_on_error=0:detect_stack_use_after_return=1"
      "LSAN_OPTIONS=suppressions=${supp}/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  elseif(ZIZ_SANITIZE STREQUAL "thread")
    # In the client's tests, what the C library's calls touch (memcpy,
    # memmove, memcmp, strlen, ..., and the memory that free and delete
    # release) is not checked: Debian's Qt is not instrumented, and it copies,
    # compares and frees its own buffers and events through them on one
    # thread after handing them over from another under locks built on
    # futexes, which the sanitizer cannot see. Every load and store of our
    # own code and every lock stay checked; a free racing with a use there is
    # left to the address sanitizer's phase, which sees the use.
    set(history 4)
    set(client_only "")
    ziz_is_client_test(client)
    if(client)
      # The longest history there: the far side of a race through Qt's
      # frames is otherwise often lost ("failed to restore the stack").
      set(history 7)
      set(client_only ":ignore_interceptors_accesses=1")
    endif()
    list(APPEND env
      "TSAN_OPTIONS=suppressions=${supp}/tsan.supp:second_deadlock_stack=1:history_size=${history}${client_only}")
  endif()
  list(APPEND env ${A_ENV})
  set(${out} "${env}" PARENT_SCOPE)
endfunction()

# A thread-sanitizer build builds, of the client's tests, only the programs
# of those labelled tsan-ui (their subject crosses threads): each test helper
# notes its program here, and ziz_client_tests_for_tsan() (at the end of
# tests/ui) leaves the others out of the default build.
function(ziz_note_client_test program)
  ziz_is_client_test(client)
  if(NOT client)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY ZIZ_CLIENT_TEST_PROGRAMS ${program})
  if("tsan-ui" IN_LIST ARGN)
    set_property(GLOBAL APPEND PROPERTY ZIZ_TSAN_UI_PROGRAMS ${program})
  endif()
endfunction()

function(ziz_client_tests_for_tsan)
  if(NOT ZIZ_SANITIZE STREQUAL "thread")
    return()
  endif()
  get_property(all GLOBAL PROPERTY ZIZ_CLIENT_TEST_PROGRAMS)
  get_property(kept GLOBAL PROPERTY ZIZ_TSAN_UI_PROGRAMS)
  foreach(program ${all})
    if(TARGET ${program} AND NOT program IN_LIST kept)
      set_target_properties(${program} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endforeach()
endfunction()

# The options every test helper below takes, parsed into A_* in the caller's
# scope; A_TIMEOUT defaults to 120 s and A_ENVIRONMENT is the full environment.
macro(ziz_parse_test_options)
  cmake_parse_arguments(A "NO_LEAK_CHECK" "TIMEOUT" "COMMAND;SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  # Every test of the client's folder also carries "ui" beside its area
  # label, so that a phase can name all the client's tests at once.
  ziz_is_client_test(_client)
  if(_client AND NOT "ui" IN_LIST A_LABELS)
    list(APPEND A_LABELS ui)
  endif()
  if(A_NO_LEAK_CHECK)
    ziz_test_environment(A_ENVIRONMENT NO_LEAK_CHECK ENV ${A_ENV})
  else()
    ziz_test_environment(A_ENVIRONMENT ENV ${A_ENV})
  endif()
endmacro()

# ziz_add_test(name COMMAND ... [LABELS ...] [TIMEOUT s] [ENV k=v ...] [NO_LEAK_CHECK])
# One ctest entry in the tests' environment.
function(ziz_add_test name)
  ziz_parse_test_options(${ARGN})
  add_test(NAME ${name} COMMAND ${A_COMMAND})
  list(GET A_COMMAND 0 _exe)
  ziz_note_client_test(${_exe} ${A_LABELS})
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "${A_ENVIRONMENT}")
endfunction()

# ziz_discover_gtests(target [LABELS ...] [TIMEOUT s] [ENV k=v ...] [NO_LEAK_CHECK])
# Each TEST of a GoogleTest executable becomes its own ctest entry, so
# `ctest -j` spreads them; all of them in the tests' environment.
function(ziz_discover_gtests target)
  ziz_parse_test_options(${ARGN})
  ziz_note_client_test(${target} ${A_LABELS})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT})
  # Lists (several labels, several variables) do not survive the trip through
  # the discovery script's arguments; set them on the discovered tests instead.
  set(_props " ENVIRONMENT \"${A_ENVIRONMENT}\"")
  if(A_LABELS)
    string(APPEND _props " LABELS \"${A_LABELS}\"")
  endif()
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${_file} "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES${_props})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
endfunction()

# ziz_add_gtest(name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [ENV k=v ...] [NO_LEAK_CHECK])
# One sanitized executable whose TESTs become ctest entries.
function(ziz_add_gtest name)
  ziz_parse_test_options(${ARGN})
  add_executable(${name} ${A_SOURCES})
  # Tests run from tests/bin, not the run folder: point them at its lib/.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin
    INSTALL_RPATH "${ZIZ_RUN_LIB}")
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  ziz_apply_sanitizer(${name})
  ziz_discover_gtests(${name} ${ARGN})
endfunction()

# Real-time tests judge what the canvas, the encoders or the audio did at
# their own pace (a fade's frames, a stream's congestion, a capture's
# timing, the encoders' work over many seconds of frames): ctest runs no
# two of them side by side (RESOURCE_LOCK "realtime"), so they do not
# starve each other. Their checks hold on a loaded machine regardless;
# rates and spans are judged by the engine's own counters and timestamps.
# ziz_realtime_tests(name...): ctest entries made with ziz_add_test or the
# window-test helpers.
function(ziz_realtime_tests)
  set_tests_properties(${ARGN} PROPERTIES RESOURCE_LOCK realtime)
endfunction()

# ziz_realtime_gtests(target regex): the tests of a GoogleTest executable
# (ziz_add_gtest, ziz_discover_gtests) whose ctest names match `regex`
# (write a dot as [.]: the regex is written into a script as it stands).
function(ziz_realtime_gtests target regex)
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_realtime.cmake)
  file(WRITE ${_file} "foreach(_t IN LISTS ${target}_TESTS)\n"
    "  if(_t MATCHES \"${regex}\")\n"
    "    set_tests_properties(\"\${_t}\" PROPERTIES RESOURCE_LOCK realtime)\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
endfunction()
