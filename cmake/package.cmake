# The Debian packages that `make package` (cpack) builds from the install components:
# liqcnv_<version>_<arch>.deb (the command, its man page, the documentation; its library
# dependencies found by dpkg-shlibdeps in the binary) and liqcnv-dev_<version>_<arch>.deb (the
# library, the headers, the CMake package and liqcnv.pc; it depends on the -dev packages whose
# headers and libraries this build used, since a consumer links them too).
set(LIQCNV_PACKAGE_CONTACT "liqcnv developers <liqcnv@localhost>" CACHE STRING
  "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME liqcnv)
set(CPACK_PACKAGE_CONTACT "${LIQCNV_PACKAGE_CONTACT}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME liqcnv)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
# The first line is the summary.
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "convenio liquidation of a payroll suite: the liqcnv command
For one convenio (an agreement with a client company) and one payroll period, liqcnv computes
a value and hours for every employee and billing concept through eight liquidation policies
and writes each as a row of the movement table MLC, on SQLite or PostgreSQL.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME liqcnv-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "convenio liquidation of a payroll suite: library and headers
The static library with the exported entry points of the convenio liquidation (ZUNTAR,
O_GRABAMLC, O_BASEMLC, O_CPVCONPER, LCV01 to LCV05), its C++20 headers, the CMake package
liqcnv::liqcnv and the pkg-config file liqcnv.pc.")

# The Debian package holding each header the build compiled against.
set(LIQCNV_DEV_DEPENDS "")
get_target_property(LIQCNV_FMT_INCLUDE fmt::fmt INTERFACE_INCLUDE_DIRECTORIES)
list(GET LIQCNV_FMT_INCLUDE 0 LIQCNV_FMT_INCLUDE)
foreach(header ${SQLite3_INCLUDE_DIR}/sqlite3.h ${PostgreSQL_INCLUDE_DIR}/libpq-fe.h
    ${LIQCNV_FMT_INCLUDE}/fmt/format.h ${OPENSSL_INCLUDE_DIR}/openssl/evp.h)
  execute_process(COMMAND dpkg-query -S ${header} OUTPUT_VARIABLE owner RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND owner MATCHES "^([^:,]+)")
    list(APPEND LIQCNV_DEV_DEPENDS ${CMAKE_MATCH_1})
  else()
    message(STATUS "${header} belongs to no Debian package: liqcnv-dev does not depend on it")
  endif()
endforeach()
list(JOIN LIQCNV_DEV_DEPENDS ", " CPACK_DEBIAN_DEV_PACKAGE_DEPENDS)

include(CPack)
