# Writes the checkout's description (git describe) to a header for version.cpp; the build runs
# it every time. The header is rewritten only when the text changes, so an unchanged checkout
# rebuilds nothing and a new commit recompiles one file. Without a .git of this source tree (a
# source tarball, a Debian build, a tarball unpacked inside another repository) the
# description is empty.
#
#   cmake -DSOURCE_DIR=... -DOUTPUT=... [-DGIT_EXECUTABLE=...] -P describe.cmake
cmake_minimum_required(VERSION 3.20)
set(describe "")
if(GIT_EXECUTABLE AND EXISTS "${SOURCE_DIR}/.git")
  # --no-optional-locks: a build must not take the index lock from a commit running meanwhile.
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" --no-optional-locks describe --tags --always --dirty
    WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE describe RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT rc EQUAL 0)
    set(describe "")
  endif()
endif()
set(suffix "")
if(describe)
  # A tag name may hold a quote.
  string(REPLACE "\\" "\\\\" describe "${describe}")
  string(REPLACE "\"" "\\\"" describe "${describe}")
  set(suffix " (git ${describe})")
endif()
set(text "// Written by the build (cmake/describe.cmake): the checkout's description.
#define LIQCNV_DESCRIBE_SUFFIX \"${suffix}\"
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
