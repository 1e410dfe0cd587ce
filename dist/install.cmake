# Installing: `cmake --install build --prefix DIR` lays out DIR as a Linux
# program is laid out, for any DIR and without root:
#   bin/                  KVQ1, KVQ2, KVQ3, KVQWin, KVQWPlot (side by side, so
#                         the front end finds the phase programs and the viewer),
#                         KVQLOCK, which holds a run's locks for ./run, and
#                         KVQKEEP, which keeps and puts back what ./run replaces
#   lib/                  the editor library, the platform library and the nine
#                         plot-data libraries
#   share/kavro-qx/       README.md, examples/ and docs/ (the command reference
#                         and the maintainers' notes)
#   share/applications/   the desktop entry of KVQWin
#   share/icons/          its icon
# The programs find their libraries by a run path relative to themselves, so
# the folder may be moved as a whole.
include(GNUInstallDirs)

file(RELATIVE_PATH KVQ_BIN_TO_LIB "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
set(KVQ_DATA_DIR "${CMAKE_INSTALL_DATADIR}/kavro-qx")
set(KVQ_ICON_DIR "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

set(KVQ_INSTALLED_PROGRAMS)
foreach(program KVQ1 KVQ2 KVQ3 KVQLOCK KVQKEEP KVQWin KVQWPlot)
  if(TARGET ${program})
    list(APPEND KVQ_INSTALLED_PROGRAMS ${program})
  endif()
endforeach()
get_property(KVQ_INSTALLED_LIBRARIES GLOBAL PROPERTY KVQ_PLOTDATA_LIBRARIES)
foreach(library kvq_editor kvq_platform)
  if(TARGET ${library})
    list(APPEND KVQ_INSTALLED_LIBRARIES ${library})
  endif()
endforeach()

# What an install lays out, as one target: ./run builds it, so that an
# install follows ./run as it follows ./test.
add_custom_target(installable DEPENDS ${KVQ_INSTALLED_PROGRAMS} ${KVQ_INSTALLED_LIBRARIES})

# Before anything is copied, every program and library must have been built:
# an install from a build that made only some of them stops here and says
# what to run first, and leaves the prefix as it was.
set(kvq_built_files)
foreach(target ${KVQ_INSTALLED_PROGRAMS} ${KVQ_INSTALLED_LIBRARIES})
  list(APPEND kvq_built_files "$<TARGET_FILE:${target}>")
endforeach()
install(CODE "
  set(kvq_missing)
  foreach(kvq_file ${kvq_built_files})
    if(NOT EXISTS \"\${kvq_file}\")
      list(APPEND kvq_missing \"\${kvq_file}\")
    endif()
  endforeach()
  if(kvq_missing)
    list(JOIN kvq_missing \"\n  \" kvq_list)
    message(FATAL_ERROR \"Not built yet:\n  \${kvq_list}\n\"
      \"Build first with ./run or ./test (or: cmake --build ${CMAKE_BINARY_DIR} --target installable), \"
      \"then install again. Nothing was installed.\")
  endif()
")

set_target_properties(${KVQ_INSTALLED_PROGRAMS} PROPERTIES
  INSTALL_RPATH "$ORIGIN/${KVQ_BIN_TO_LIB}")
install(TARGETS ${KVQ_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(KVQ_INSTALLED_LIBRARIES)
  # The editor library needs the platform library beside it.
  set_target_properties(${KVQ_INSTALLED_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${KVQ_INSTALLED_LIBRARIES} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# The examples keep their link to ../docs/commands.md.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples DESTINATION ${KVQ_DATA_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs DESTINATION ${KVQ_DATA_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${KVQ_DATA_DIR})

if(TARGET KVQWin)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/kavro-qx.svg DESTINATION ${KVQ_ICON_DIR})
  # The desktop entry names the program and the icon by their full installed
  # names, so it works for a prefix that is not on the PATH; it is written when
  # installing, when the prefix is known.
  install(CODE "
    get_filename_component(kvq_prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
    set(kvq_template \"${CMAKE_CURRENT_LIST_DIR}/kavro-qx.desktop.in\")
    set(kvq_program \"\${kvq_prefix}/${CMAKE_INSTALL_BINDIR}/KVQWin\")
    set(kvq_icon \"\${kvq_prefix}/${KVQ_ICON_DIR}/kavro-qx.svg\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/desktop_entry.cmake\")
    kvq_write_desktop_entry(\"\${kvq_template}\" \"\${kvq_program}\" \"\${kvq_icon}\"
                            \"${CMAKE_BINARY_DIR}/dist/kavro-qx.desktop\")
    file(INSTALL \"${CMAKE_BINARY_DIR}/dist/kavro-qx.desktop\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  ")
endif()
