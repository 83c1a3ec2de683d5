# Read by cpack before it builds the package. cpack gives every file in the
# package, both archives in it and their compressed headers the time
# SOURCE_DATE_EPOCH names; where the caller names none, the time of the
# latest changelog entry stands in, so that the same source gives the same
# package wherever and whenever it is built.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(
    COMMAND dpkg-parsechangelog -l "${CPACK_ZAHLEN_CHANGELOG}" -STimestamp
    OUTPUT_VARIABLE timestamp
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(ENV{SOURCE_DATE_EPOCH} "${timestamp}")
endif()
