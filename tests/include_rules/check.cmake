# The include rules the build cannot enforce, checked on the sources:
#   cmake -DROOT=<source folder> -P check.cmake
# Which folder may include which is the build's business: every library
# exposes only its own folder and links what it uses PRIVATE, so an include
# of a folder it does not link fails to compile.  Two rules are left over:
# - the calibration engine shares phase/two with the rest of phase 2 but
#   includes phase/common and its own headers only;
# - no include reaches out of its folder by a relative path ("../").
# Prints every breach and fails when there is one.
if(NOT ROOT)
  message(FATAL_ERROR "ROOT not set")
endif()

set(KVQ_ENGINE_FILES
  phase/two/calib.h phase/two/calib_data.h phase/two/engine.h phase/two/prior_terms.h phase/two/cross_products.h
  phase/two/gradient_lanes.h phase/two/gradient_lanes.cpp phase/two/newton_parts.h phase/two/louis.h
  phase/two/histogram_weights.h phase/two/histogram_weights.cpp phase/two/cross_products.cpp phase/two/cycles.cpp phase/two/estep.cpp phase/two/latent.cpp phase/two/louis.cpp
  phase/two/drift_origin.h phase/two/drift_origin.cpp phase/two/newton_search.h
  phase/two/mstep.cpp phase/two/newton.cpp)
set(KVQ_ENGINE_INCLUDES two/calib.h two/calib_data.h two/engine.h two/prior_terms.h two/cross_products.h
  two/gradient_lanes.h two/newton_parts.h two/louis.h two/histogram_weights.h two/drift_origin.h
  two/newton_search.h)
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
  list(FIND KVQ_ENGINE_FILES "${rel}" e)
  file(STRINGS "${ROOT}/${rel}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    string(REGEX MATCH "\"([^\"]+)\"" m "${line}")
    set(inc "${CMAKE_MATCH_1}")
    if(inc MATCHES "(^|/)\\.\\./")
      breach("${rel}" "${n}" "\"${inc}\" reaches out of the folder")
    elseif(e GREATER -1 AND inc MATCHES "/" AND NOT inc MATCHES "^common/")
      list(FIND KVQ_ENGINE_INCLUDES "${inc}" k)
      if(k LESS 0)
        breach("${rel}" "${n}" "the calibration engine includes \"${inc}\"")
      endif()
    endif()
  endforeach()
endforeach()

if(breaches GREATER 0)
  message(FATAL_ERROR "${breaches} include(s) against the folder dependencies")
endif()
message("folder dependencies kept")
