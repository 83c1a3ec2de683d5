# Read by cpack before it builds the package. Given SOURCE_DATE_EPOCH, cpack
# gives every file in the package and both archives in it that time, and
# leaves the time out of the archives' compressed headers; where the caller
# names none, the time of the latest changelog entry stands in, so that the
# same source gives the same package wherever and whenever it is built.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(
    COMMAND dpkg-parsechangelog -l "${CPACK_ZAHLEN_CHANGELOG}" -STimestamp
    OUTPUT_VARIABLE timestamp
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(ENV{SOURCE_DATE_EPOCH} "${timestamp}")
endif()
