# Writes ZIP from the files MEMBERS (a list, kept in its order) of DIRECTORY
# with ZIP_PROGRAM, Info-ZIP's zip. Its -X stores neither owner nor access
# and change times; each member is dated SOURCE_DATE_EPOCH when the
# environment gives one, in UTC, and is rw-r--r-- whatever the umask. The
# members are dated in a copy of their own, so that the build's files keep
# the times that tell the build what is up to date.
set(staging ${ZIP}.members)
file(REMOVE_RECURSE ${staging})
file(MAKE_DIRECTORY ${staging})
set(copies)
foreach(member IN LISTS MEMBERS)
    file(COPY_FILE ${DIRECTORY}/${member} ${staging}/${member})
    list(APPEND copies ${staging}/${member})
endforeach()
file(CHMOD ${copies} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND touch -d @$ENV{SOURCE_DATE_EPOCH} ${copies} COMMAND_ERROR_IS_FATAL ANY)
endif()
# A zip holds local times: made in UTC, the same wherever it is made.
set(ENV{TZ} UTC0)
file(REMOVE ${ZIP})
execute_process(COMMAND ${ZIP_PROGRAM} -q -X -D ${ZIP} ${MEMBERS}
    WORKING_DIRECTORY ${staging} COMMAND_ERROR_IS_FATAL ANY)
