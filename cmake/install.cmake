# What `cmake --install` puts under the prefix, in two components that the Debian packages
# follow: "runtime" (bin/liqcnv, its man page, the documentation) and "dev" (the library, the
# public headers, the CMake package liqcnv::liqcnv and liqcnv.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Installing and packaging take the tree as it was built, as `cmake --install` always does
# (make install and make package build first): CPack's own step would otherwise bring the whole
# tree up to date, and the packaging test would relink the test programs ctest is running.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# A consumer compiles the public headers as C++20 and finds them under the prefix.
target_compile_features(liqcnv PUBLIC cxx_std_20)

install(TARGETS liqcnv_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

install(TARGETS liqcnv EXPORT liqcnvTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/liqcnv DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
# CMake strips executables only; a stripped install (--strip, the packages) drops the static
# library's debug sections too, most of its size.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:liqcnv>\")
  endif()" COMPONENT dev)

# The CMake package: the library's dependencies are found again on the consumer's side, since
# the library is static and links them publicly.
set(LIQCNV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/liqcnv)
install(EXPORT liqcnvTargets NAMESPACE liqcnv:: DESTINATION ${LIQCNV_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/liqcnvConfig.cmake.in
  ${CMAKE_BINARY_DIR}/liqcnvConfig.cmake INSTALL_DESTINATION ${LIQCNV_CMAKE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/liqcnvConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/liqcnvConfig.cmake ${CMAKE_BINARY_DIR}/liqcnvConfigVersion.cmake
  DESTINATION ${LIQCNV_CMAKE_DIR} COMPONENT dev)

# liqcnv.pc finds the prefix from its own place (${pcfiledir}): `cmake --install --prefix` and
# the packages choose the prefix only at install time, and the installed tree may be moved.
set(LIQCNV_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH LIQCNV_PC_PREFIX /${LIQCNV_PC_DIR} /)
string(REGEX REPLACE "/$" "" LIQCNV_PC_PREFIX "${LIQCNV_PC_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(LIQCNV_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(LIQCNV_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(cmake/liqcnv.pc.in ${CMAKE_BINARY_DIR}/liqcnv.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/liqcnv.pc DESTINATION ${LIQCNV_PC_DIR} COMPONENT dev)

# The man page, made from the command's own help at every relink so it never drifts from it.
find_program(LIQCNV_HELP2MAN help2man)
if(LIQCNV_HELP2MAN)
  set(LIQCNV_MAN_PAGE ${CMAKE_BINARY_DIR}/liqcnv.1)
  add_custom_command(OUTPUT ${LIQCNV_MAN_PAGE}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/manpage.sh $<TARGET_FILE:liqcnv_cli> ${LIQCNV_MAN_PAGE}
      ${LIQCNV_HELP2MAN}
    DEPENDS liqcnv_cli ${CMAKE_SOURCE_DIR}/scripts/manpage.sh
    COMMENT "Writing the man page liqcnv.1 from liqcnv --help" VERBATIM)
  add_custom_target(liqcnv_man ALL DEPENDS ${LIQCNV_MAN_PAGE})
  install(FILES ${LIQCNV_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
else()
  message(STATUS "help2man not found: no man page is built or installed (apt-get install help2man)")
endif()
