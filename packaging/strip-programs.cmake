# Run by CPack on its staged copy of the install, before it packs: strips the programs the way
# Debian's dh_strip does (all symbols, the .comment and .note sections). The build tree's
# program keeps its debugging information.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_QOVA_PROGRAM_DIR}/*")
if(NOT programs)
  message(FATAL_ERROR "no programs to strip in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_QOVA_PROGRAM_DIR}")
endif()
foreach(program IN LISTS programs)
  execute_process(
    COMMAND ${CPACK_QOVA_STRIP} --remove-section=.comment --remove-section=.note ${program}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
