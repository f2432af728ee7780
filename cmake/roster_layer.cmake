# The layers point one way: the roll call uses the roster, never the reverse. The roster
# has no include path to src/, but a relative path ("../rollcall/...") would still reach
# the roll call; so every file under ROSTER_DIR is read, and any include naming rollcall,
# by whatever path, stops the build. STAMP is touched when none does.
# Usage: cmake -DROSTER_DIR=<dir> -DSTAMP=<file> -P roster_layer.cmake
file(GLOB_RECURSE files "${ROSTER_DIR}/*")
set(found "")
foreach(file IN LISTS files)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]*rollcall")
  foreach(line IN LISTS lines)
    string(APPEND found "\n  ${file}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "a roster file includes the roll call, which depends on the roster, never the reverse:${found}")
endif()
file(TOUCH "${STAMP}")
