# Run by cpack on the installed tree before it packs it. The folders that the
# install made carry the builder's umask in their mode; give each the mode
# Debian's folders have, so that the folders in the package do not depend on
# the umask.
file(CHMOD_RECURSE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
  DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
