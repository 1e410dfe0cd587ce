# The one-way dependencies of the folders, checked on every source file:
#   cmake -DROOT=<source folder> -P check.cmake
# A quoted include names its folder by its first part ("common/x.h" is
# phase/common); a name without a folder is the file's own folder.  Each
# folder lists the folders it may include; a test folder may include what
# the folder it tests may, and the shared test support.  The calibration
# engine includes phase/common and its own three headers only.  Qt headers
# belong to the desktop folders.  Prints every breach and fails when there
# is one.
if(NOT ROOT)
  message(FATAL_ERROR "ROOT not set")
endif()

# folder | its include name | the include names it may use
set(KVQ_RULES
  "phase/common|common|common"
  "phase/one|one|common one"
  "phase/two|two|common two"
  "phase/three|three|common three"
  "frontend/model|model|model common"
  "plotdata|core|core common"
  "platform|platform|platform"
  "editor|editor|editor platform"
  "plotviewer|plotviewer|plotviewer core platform"
  "frontend/ui|ui|ui sheets grid model editor platform"
  "frontend/sheets|sheets|sheets grid model editor platform"
  "frontend/grid|grid|grid model editor platform"
  "bench|bench|common one two three core plotviewer editor platform sheets grid model"
)
# What a test folder may use besides its folder's list: phase 2's plot
# files are read back by the plot-data readers.
set(KVQ_TEST_EXTRA "phase/two|core")
set(KVQ_QT_FOLDERS platform editor plotviewer frontend/ui frontend/sheets frontend/grid)
# Outside those, single files that need Qt: the benchmarks of the viewer, the
# editor, the grid and Enter Data, and their main program.
set(KVQ_QT_FILES bench/qt/qt_main.cpp bench/plotviewer_bench.cc bench/editor/editor_bench.cpp
    bench/editor/script_bench.cpp bench/grid/grid_bench.cpp bench/datasheets/enter_data_bench.cpp)
set(KVQ_ENGINE_FILES
  phase/two/calib.h phase/two/calib_data.h phase/two/engine.h phase/two/prior_terms.h phase/two/cross_products.h
  phase/two/gradient_lanes.h phase/two/gradient_lanes.cpp
  phase/two/cross_products.cpp phase/two/cycles.cpp phase/two/estep.cpp phase/two/latent.cpp phase/two/mstep.cpp phase/two/newton.cpp)
set(KVQ_ENGINE_INCLUDES two/calib.h two/calib_data.h two/engine.h two/prior_terms.h two/cross_products.h
  two/gradient_lanes.h)

set(breaches 0)
macro(breach file line text)
  message("${file}, include ${line}: ${text}")
  math(EXPR breaches "${breaches} + 1")
endmacro()

function(check_file rel allowed qt_ok engine)
  file(STRINGS "${ROOT}/${rel}" lines REGEX "^[ \t]*#[ \t]*include")
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    if(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z]*)")
      if(NOT qt_ok)
        breach("${rel}" "${n}" "Qt header <${CMAKE_MATCH_1}> outside the desktop folders")
      endif()
      continue()
    endif()
    if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(inc "${CMAKE_MATCH_1}")
    if(inc MATCHES "^support/")
      if(NOT rel MATCHES "^tests/")
        breach("${rel}" "${n}" "test support \"${inc}\" outside the tests")
      endif()
      continue()
    endif()
    if(inc MATCHES "^\\.\\./")
      breach("${rel}" "${n}" "\"${inc}\" reaches out of the folder")
      continue()
    endif()
    if(NOT inc MATCHES "/")
      continue()
    endif()
    string(REGEX REPLACE "/.*" "" part "${inc}")
    list(FIND allowed "${part}" at)
    if(at LESS 0)
      breach("${rel}" "${n}" "\"${inc}\" is not among the folders it may use (${allowed})")
    elseif(engine AND NOT part STREQUAL "common")
      list(FIND KVQ_ENGINE_INCLUDES "${inc}" e)
      if(e LESS 0)
        breach("${rel}" "${n}" "the calibration engine includes \"${inc}\"")
      endif()
    endif()
  endforeach()
  set(breaches ${breaches} PARENT_SCOPE)
endfunction()

foreach(rule IN LISTS KVQ_RULES)
  string(REPLACE "|" ";" r "${rule}")
  list(GET r 0 folder)
  list(GET r 2 allowed)
  string(REPLACE " " ";" allowed "${allowed}")
  list(FIND KVQ_QT_FOLDERS "${folder}" q)
  set(qt_ok FALSE)
  if(q GREATER -1)
    set(qt_ok TRUE)
  endif()
  set(test_allowed ${allowed})
  foreach(extra IN LISTS KVQ_TEST_EXTRA)
    string(REPLACE "|" ";" x "${extra}")
    list(GET x 0 xf)
    list(GET x 1 xa)
    if(xf STREQUAL folder)
      list(APPEND test_allowed ${xa})
    endif()
  endforeach()
  foreach(base "${folder}" "tests/${folder}")
    if(NOT IS_DIRECTORY "${ROOT}/${base}")
      continue()
    endif()
    set(use ${allowed})
    if(base MATCHES "^tests/")
      set(use ${test_allowed})
    endif()
    file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${base}/*.h" "${ROOT}/${base}/*.cpp" "${ROOT}/${base}/*.cc")
    foreach(rel IN LISTS files)
      # A folder nested in another one with rules of its own is checked by those.
      set(own TRUE)
      foreach(other IN LISTS KVQ_RULES)
        string(REGEX REPLACE "\\|.*" "" of "${other}")
        if(NOT of STREQUAL folder AND of MATCHES "^${folder}/" AND
           (rel MATCHES "^${of}/" OR rel MATCHES "^tests/${of}/"))
          set(own FALSE)
        endif()
      endforeach()
      if(NOT own)
        continue()
      endif()
      list(FIND KVQ_ENGINE_FILES "${rel}" e)
      set(engine FALSE)
      if(e GREATER -1)
        set(engine TRUE)
      endif()
      set(file_qt_ok ${qt_ok})
      list(FIND KVQ_QT_FILES "${rel}" qf)
      if(qf GREATER -1)
        set(file_qt_ok TRUE)
      endif()
      check_file("${rel}" "${use}" ${file_qt_ok} ${engine})
    endforeach()
  endforeach()
endforeach()

if(breaches GREATER 0)
  message(FATAL_ERROR "${breaches} include(s) against the folder dependencies")
endif()
message("folder dependencies kept")
