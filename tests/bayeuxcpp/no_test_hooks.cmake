# cmake -DNM=nm -DSHIPPED=libbayeuxcpp.a -DTESTING=libbayeuxcpp_testing.a -P no_test_hooks.cmake
# Fails when the shipped library defines anything of the test hooks, or when
# the tests' build does not (then the symbol table was not read right).
function(hook_symbols library out)
  execute_process(COMMAND ${NM} --demangle --defined-only ${library}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${library}: ${errors}")
  endif()
  string(REGEX MATCHALL "[^\n]*TestHooks::[^\n]*" found "${symbols}")
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

hook_symbols(${SHIPPED} shipped)
hook_symbols(${TESTING} testing)
if(shipped)
  string(REPLACE ";" "\n" shipped "${shipped}")
  message(FATAL_ERROR "the shipped library defines test hooks:\n${shipped}")
endif()
if(NOT testing)
  message(FATAL_ERROR "no test hook found in ${TESTING}: the check reads nothing")
endif()
message(STATUS "no test hook in ${SHIPPED}")
