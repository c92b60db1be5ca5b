# Writes the bytes of IN as a comma-separated C initializer list to OUT.
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," list "${hex}")
file(WRITE "${OUT}" "${list}\n")
