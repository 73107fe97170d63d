# Copies the page's files into OUT_DIR with the page's version line set to
# VERSION, so the page compiled into the plug-in always shows the project's
# version. The checked-in line keeps the same value for the page tests, which
# load web/ from disk; the version test compares the two.
#   cmake -DWEB_DIR=... -DOUT_DIR=... -DVERSION=1.1 -DFILES="a|b" [-DKEEP_UNCHANGED=ON] -P stamp_page_version.cmake
string(REPLACE "|" ";" FILES "${FILES}")
# Without the closing ';', which CMake would read as a list separator.
set(pattern "var VERSION = \"[^\"]*\"")
set(found 0)
foreach(rel IN LISTS FILES)
  file(READ "${WEB_DIR}/${rel}" text)
  string(REGEX MATCHALL "${pattern}" hits "${text}")
  list(LENGTH hits n)
  math(EXPR found "${found} + ${n}")
  string(REGEX REPLACE "${pattern}" "var VERSION = \"${VERSION}\"" text "${text}")
  set(out "${OUT_DIR}/${rel}")
  # At configure time an unchanged copy keeps its time, so reconfiguring does
  # not recompile the resources.
  set(old "")
  if(KEEP_UNCHANGED AND EXISTS "${out}")
    file(READ "${out}" old)
  endif()
  if(NOT KEEP_UNCHANGED OR NOT old STREQUAL text)
    file(WRITE "${out}" "${text}")
  endif()
endforeach()
if(NOT found EQUAL 1)
  message(FATAL_ERROR "the page should hold one line 'var VERSION = \"...\";', found ${found}")
endif()
