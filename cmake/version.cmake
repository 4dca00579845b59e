# The version text compiled into the library: the project version, and the checkout's
# description that cmake/describe.cmake writes at every build to a header only version.cpp
# reads (a new commit recompiles that one file). A tree without .git builds with the project
# version alone.
find_package(Git QUIET)
set(LIQCNV_DESCRIBE_HEADER ${CMAKE_BINARY_DIR}/generated/liqcnv_describe.h)
set(LIQCNV_DESCRIBE_COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
  -DOUTPUT=${LIQCNV_DESCRIBE_HEADER} -DGIT_EXECUTABLE=${GIT_EXECUTABLE}
  -P ${CMAKE_SOURCE_DIR}/cmake/describe.cmake)
# Once now, so that the header exists for the first compile and for the tools that read
# compile_commands.json; then before every build of the library.
execute_process(COMMAND ${LIQCNV_DESCRIBE_COMMAND})
add_custom_target(liqcnv_describe COMMAND ${LIQCNV_DESCRIBE_COMMAND}
  BYPRODUCTS ${LIQCNV_DESCRIBE_HEADER} VERBATIM)
add_dependencies(liqcnv liqcnv_describe)
target_include_directories(liqcnv PRIVATE ${CMAKE_BINARY_DIR}/generated)
set_source_files_properties(src/foundations/version.cpp PROPERTIES
  COMPILE_DEFINITIONS LIQCNV_VERSION="${PROJECT_VERSION}")
