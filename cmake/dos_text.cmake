# Copies SOURCE to TARGET with CR LF line ends.
file(READ ${SOURCE} text)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TARGET} "${text}")
