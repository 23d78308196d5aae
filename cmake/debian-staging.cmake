# Run by CPack on its staging tree, before the package is made: Debian wants manual pages
# compressed with gzip -9n (no name or time stamp, so builds are reproducible).
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER pages INCLUDE REGEX "/share/man/([a-z_A-Z@.]+/)?man[1-9][^/]*/[^/]+\\.[1-9][^/.]*$")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
