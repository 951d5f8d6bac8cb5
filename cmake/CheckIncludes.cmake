# cmake -DFILES=LIST -DSTAMP=FILE -P CheckIncludes.cmake
#
# The other half of the layer check: a quoted include that names a file beside the
# including one ("Sibling.h", "../messages/StatMsgs.h", "rdm/RdmResponder.h") is found
# there before any include folder, so it would reach past the library's layers.
# Refuses every such include in the source files listed in LIST (one path a line);
# touches STAMP when there is none.
file(STRINGS ${FILES} files)
set(found "")
foreach(file ${files})
  get_filename_component(folder ${file} DIRECTORY)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" name "${line}")
    if(EXISTS ${folder}/${name})
      string(APPEND found "  ${file}: #include \"${name}\"\n")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Includes found beside the including file, past the library's include "
                      "folders; name them from the include folder (\"folder/File.h\"):\n${found}")
endif()
file(TOUCH ${STAMP})
