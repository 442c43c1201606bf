# Writes a settings file holding bookmarks of DOCUMENT, keyed as the reader keys the file: its
# final path, its size and its last write in whole seconds, read when the test runs (a checkout
# or a copy moves the time).
#   cmake -DDOCUMENT=<file> -DOUT=<settings file> -P bookmark_settings.cmake
file(REAL_PATH "${DOCUMENT}" path)
file(SIZE "${path}" size)
file(TIMESTAMP "${path}" modified "%s" UTC)
if(NOT size OR NOT modified)
  message(FATAL_ERROR "cannot read the size and time of ${DOCUMENT}")
endif()
string(REPLACE "\\" "\\\\" quoted "${path}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
get_filename_component(folder "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(WRITE "${OUT}" "quorvin-reader-settings 1
doc \"${quoted}\" ${size} ${modified}
mark 0 1700000000 \"Début du texte\"
mark 40 1702468800 \"Un signet dont le libellé est bien trop long pour tenir sur les deux lignes du panneau latéral\"
mark 80 1710000000 \"Plus loin\"
")
