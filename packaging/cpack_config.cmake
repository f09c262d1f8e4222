# Read by cpack before it packs: the time stamp of the package's files is the changelog's
# date when SOURCE_DATE_EPOCH is not set.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_TOLWEN_SOURCE_DATE_EPOCH}")
endif()
