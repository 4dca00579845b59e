# The message catalogs: po/LANG.po compiled by msgfmt into locale/LANG/LC_MESSAGES/liqcnv.mo
# beside the command in the build tree, where it finds them, and installed under the prefix's
# locale folder. scripts/messages.sh makes the template from the sources and checks the catalogs.
find_program(LIQCNV_MSGFMT msgfmt)
if(NOT LIQCNV_MSGFMT)
  message(FATAL_ERROR "msgfmt not found: the message catalogs need GNU gettext (apt-get install gettext)")
endif()

file(GLOB LIQCNV_CATALOGS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/po/*.po)
set(LIQCNV_MO_FILES)
foreach(po ${LIQCNV_CATALOGS})
  get_filename_component(lang ${po} NAME_WE)
  set(mo ${CMAKE_BINARY_DIR}/locale/${lang}/LC_MESSAGES/liqcnv.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/locale/${lang}/LC_MESSAGES
    COMMAND ${LIQCNV_MSGFMT} --check --output-file=${mo} ${po}
    DEPENDS ${po}
    COMMENT "Compiling the message catalog po/${lang}.po" VERBATIM)
  install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES COMPONENT runtime)
  list(APPEND LIQCNV_MO_FILES ${mo})
endforeach()
add_custom_target(liqcnv_catalogs ALL DEPENDS ${LIQCNV_MO_FILES})
add_dependencies(liqcnv_cli liqcnv_catalogs)

# Where the command looks for them: beside itself (the build tree), then the prefix's locale
# folder as seen from its bin folder (an installed tree, moved or not), then the configured one.
file(RELATIVE_PATH LIQCNV_LOCALEDIR_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_FULL_LOCALEDIR})
target_compile_definitions(liqcnv_program PRIVATE
  LIQCNV_LOCALEDIR="${CMAKE_INSTALL_FULL_LOCALEDIR}"
  LIQCNV_LOCALEDIR_FROM_BIN="${LIQCNV_LOCALEDIR_FROM_BIN}")
