# The include rules the build cannot enforce, checked on the sources:
#   cmake -DROOT=<source folder> -P check.cmake
# Which folder may include which is the build's business: every library
# exposes only its own folder and links what it uses PRIVATE, so an include
# of a folder it does not link fails to compile.  Two rules are left over:
# - the calibration engine (phase/two/engine) includes its own headers and
#   phase/common's numbers, layouts and scanner only: never a file, the run
#   or the reports (its library links no more, and this says so on the
#   sources as well);
# - no include reaches out of its folder by a relative path ("../").
# Prints every breach and fails when there is one.
if(NOT ROOT)
  message(FATAL_ERROR "ROOT not set")
endif()

set(KVQ_ENGINE_FOLDER phase/two/engine/)
set(KVQ_ENGINE_REACHES two/engine/ common/kernels/ common/text/ common/numerics/)
set(KVQ_SOURCE_FOLDERS phase plotdata frontend platform editor plotviewer bench tests)

set(breaches 0)
macro(breach file line text)
  message("${file}, include ${line}: ${text}")
  math(EXPR breaches "${breaches} + 1")
endmacro()

set(files)
foreach(top IN LISTS KVQ_SOURCE_FOLDERS)
  if(IS_DIRECTORY "${ROOT}/${top}")
    file(GLOB_RECURSE found RELATIVE "${ROOT}" "${ROOT}/${top}/*.h" "${ROOT}/${top}/*.cpp"
         "${ROOT}/${top}/*.cc")
    list(APPEND files ${found})
  endif()
endforeach()
list(FILTER files EXCLUDE REGEX "^tests/include_rules/")

foreach(rel IN LISTS files)
  string(FIND "${rel}" "${KVQ_ENGINE_FOLDER}" e)
  file(STRINGS "${ROOT}/${rel}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    string(REGEX MATCH "\"([^\"]+)\"" m "${line}")
    set(inc "${CMAKE_MATCH_1}")
    if(inc MATCHES "(^|/)\\.\\./")
      breach("${rel}" "${n}" "\"${inc}\" reaches out of the folder")
    elseif(e EQUAL 0 AND inc MATCHES "/")
      set(reached FALSE)
      foreach(prefix IN LISTS KVQ_ENGINE_REACHES)
        string(FIND "${inc}" "${prefix}" k)
        if(k EQUAL 0)
          set(reached TRUE)
        endif()
      endforeach()
      if(NOT reached)
        breach("${rel}" "${n}" "the calibration engine includes \"${inc}\"")
      endif()
    endif()
  endforeach()
endforeach()

if(breaches GREATER 0)
  message(FATAL_ERROR "${breaches} include(s) against the folder dependencies")
endif()
message("folder dependencies kept")
