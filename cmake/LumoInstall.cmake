# lumo_install_library(<target> DESTINATION <folder> RUNTIME_DIRS <folder>...)
# Installs the shared library <target> into <folder> together with the shared
# libraries it loads from RUNTIME_DIRS (and whatever those load from there),
# and gives it its run path: in the build tree exactly the RUNTIME_DIRS, once
# installed $ORIGIN, so that it finds them beside itself wherever the folder is
# moved. With no RUNTIME_DIRS nothing is taken along and the library carries no
# run path at all, in the build tree or installed: an empty run path would
# still be read by the loader as the working directory of the host.
#
# CMake's own handling of a run path that changes on install appends an empty
# element to the build tree's, which the loader reads the same way; so the
# library is linked with exactly the folders given here, CMake is told that
# nothing changes on install, and the install rewrites the copy's run path
# itself. The last folder ends in a slash: no symbol name does, so the linker
# cannot share the run path's text with a symbol that the rewrite would
# overwrite.
function(lumo_install_library target)
  cmake_parse_arguments(ARG "" "DESTINATION" "RUNTIME_DIRS" ${ARGN})
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "")
  install(TARGETS ${target} RUNTIME_DEPENDENCY_SET ${target}_runtime_libraries LIBRARY DESTINATION ${ARG_DESTINATION})
  set(patterns)
  foreach(dir ${ARG_RUNTIME_DIRS})
    string(REGEX REPLACE "([][.*+?^$()|\\])" "\\\\\\1" escaped "${dir}")
    list(APPEND patterns "^${escaped}/")
  endforeach()
  install(RUNTIME_DEPENDENCY_SET ${target}_runtime_libraries
    DIRECTORIES ${ARG_RUNTIME_DIRS}
    POST_INCLUDE_REGEXES ${patterns}
    POST_EXCLUDE_REGEXES ".*"
    LIBRARY DESTINATION ${ARG_DESTINATION})
  if(NOT ARG_RUNTIME_DIRS)
    return()
  endif()
  list(JOIN ARG_RUNTIME_DIRS ":" run_path)
  target_link_options(${target} PRIVATE -Wl,-rpath,${run_path}/)
  install(CODE "file(RPATH_SET FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ARG_DESTINATION}/$<TARGET_FILE_NAME:${target}>\" NEW_RPATH \"\$ORIGIN\")")
endfunction()
