# A wrong include between folders fails to build: with the include path a
# library compiles with, a header of a folder it links must be found and one
# of a folder it does not link must not be.
#   cmake -DCXX=<compiler> -DINCLUDES=<dirs> -DFOUND=<header> -DREFUSED=<header>
#         -DWORK=<scratch folder> -P seams.cmake
set(flags -std=c++20 -fsyntax-only)
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags -I${dir})
endforeach()
file(MAKE_DIRECTORY ${WORK})
set(failures 0)
foreach(header ${FOUND} ${REFUSED})
  string(MAKE_C_IDENTIFIER "${header}" id)
  set(src ${WORK}/${id}.cpp)
  file(WRITE ${src} "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} ${flags} ${src} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(header STREQUAL FOUND AND NOT rc EQUAL 0)
    message(SEND_ERROR "\"${header}\" does not compile:\n${err}")
    math(EXPR failures "${failures} + 1")
  elseif(header STREQUAL REFUSED AND (rc EQUAL 0 OR NOT err MATCHES "No such file"))
    message(SEND_ERROR "\"${header}\" was found where its folder is not linked:\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures EQUAL 0)
  message(STATUS "\"${REFUSED}\" refused, \"${FOUND}\" found")
endif()
