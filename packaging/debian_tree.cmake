# Run by cpack between the install into its staging tree and the packing of
# that tree (CPACK_PRE_BUILD_SCRIPTS). The package holds whatever the install
# rules install; only what Debian's policy asks of a package's files, and a
# plain install does not need, is done here.
#
# Manual pages are compressed, as the policy asks, at gzip's best (-9) and
# with -n, which leaves the page's name and time out of the header, so that
# the same sources give the same bytes on every build. A plain install keeps
# them as the build made them.

file(GLOB_RECURSE pages LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/man/*")
list(FILTER pages EXCLUDE REGEX "\\.gz$")
if(pages)
  execute_process(COMMAND gzip -9n -- ${pages} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot compress the manual pages: gzip: ${status}")
  endif()
endif()

# What lintian is told to accept, each tag with its reason; a plain install
# has no use for it. (file(INSTALL) would add cpack's DESTDIR to the path.)
set(overrides
    "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/lintian-overrides"
     "${overrides}/regression")
file(CHMOD "${overrides}/../.." "${overrides}/.." "${overrides}"
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                           GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD "${overrides}/regression"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
