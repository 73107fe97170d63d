# The page as compiled into the plug-in: the files of BREZZO_WEB_FILES copied
# with the project's major.minor version stamped in. Replaces BREZZO_WEB_FILES
# with the copies (written now, since the resource compiler wants them to
# exist, and again whenever a page file changes).
set(BREZZO_PAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
set(BREZZO_PAGE_DIR "${CMAKE_CURRENT_BINARY_DIR}/page" CACHE INTERNAL "")
set(_rel_files "")
set(_stamped "")
foreach(f IN LISTS BREZZO_WEB_FILES)
  file(RELATIVE_PATH rel "${BREZZO_WEB_DIR}" "${f}")
  list(APPEND _rel_files "${rel}")
  list(APPEND _stamped "${BREZZO_PAGE_DIR}/${rel}")
endforeach()
# A list would split into separate arguments on the command line.
string(REPLACE ";" "|" _rel_files "${_rel_files}")
set(_stamp_args "-DWEB_DIR=${BREZZO_WEB_DIR}" "-DOUT_DIR=${BREZZO_PAGE_DIR}"
  "-DVERSION=${BREZZO_PAGE_VERSION}" "-DFILES=${_rel_files}")
set(_stamp_script "${PROJECT_SOURCE_DIR}/cmake/stamp_page_version.cmake")
execute_process(COMMAND ${CMAKE_COMMAND} ${_stamp_args} -DKEEP_UNCHANGED=ON -P "${_stamp_script}"
  RESULT_VARIABLE _stamp_result)
if(NOT _stamp_result EQUAL 0)
  message(FATAL_ERROR "stamping the page's version failed")
endif()
add_custom_command(
  OUTPUT ${_stamped}
  COMMAND ${CMAKE_COMMAND} ${_stamp_args} -P "${_stamp_script}"
  DEPENDS ${BREZZO_WEB_FILES} "${_stamp_script}"
  COMMENT "Stamping the page with version ${BREZZO_PAGE_VERSION}"
  VERBATIM)
set(BREZZO_WEB_FILES ${_stamped})
unset(_rel_files)
unset(_stamped)
unset(_stamp_args)
unset(_stamp_script)
unset(_stamp_result)
