# Writes the man page INPUT into OUTPUT compressed as Debian ships it (gzip
# -9n: no name, no time stamp, the same bytes from two builds). The pages
# name the packages' paths under /usr; an install under another prefix gets
# its own: /usr/share/ becomes DATADIR/, /usr/lib/ PREFIX/lib/, /usr/bin/ BINDIR/.
file(READ ${INPUT} text)
string(REPLACE "/usr/share/" "${DATADIR}/" text "${text}")
string(REPLACE "/usr/lib/" "${PREFIX}/lib/" text "${text}")
string(REPLACE "/usr/bin/" "${BINDIR}/" text "${text}")
file(WRITE ${OUTPUT}.page "${text}")
execute_process(COMMAND ${GZIP} -9n INPUT_FILE ${OUTPUT}.page OUTPUT_FILE ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${OUTPUT}.page)
