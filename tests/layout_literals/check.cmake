# Layout literals are checked while the program is compiled: literals.cpp
# must compile with CASE=0 and fail to compile, naming LayoutText, with
# every other case.
#   cmake -DCXX=<compiler> -DINCLUDES=<dirs> -DSOURCE=<literals.cpp> -P check.cmake
set(flags -std=c++20 -fsyntax-only)
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags -I${dir})
endforeach()
set(failures 0)
foreach(case RANGE 0 5)
  execute_process(COMMAND ${CXX} ${flags} -DCASE=${case} ${SOURCE}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(case EQUAL 0)
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "the well-formed layout texts do not compile:\n${err}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(rc EQUAL 0)
    message(SEND_ERROR "case ${case}: a malformed layout literal compiled")
    math(EXPR failures "${failures} + 1")
  elseif(NOT err MATCHES "LayoutText")
    message(SEND_ERROR "case ${case}: failed for another reason:\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures EQUAL 0)
  message(STATUS "every malformed layout literal refused")
endif()
