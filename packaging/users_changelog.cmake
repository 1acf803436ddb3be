# The changelog as users receive it: CHANGELOG.md without its sections
# "### Development" (changes to the test harness and the project's own
# scripts, which no one who runs or packages the tool meets). The Debian
# package's changelog.gz (packaging/debian_package.cmake) and the Windows
# zip's CHANGELOG.txt (scripts/release.sh) are both made from it.
#
# Included, it defines users_changelog(OUT MARKDOWN). Run as a script,
#   cmake -DCHANGELOG=CHANGELOG.md -DOUT=file -P packaging/users_changelog.cmake
# it writes the users' changelog of CHANGELOG to OUT.

# users_changelog(OUT MARKDOWN): MARKDOWN without each "### Development"
# section, from its heading up to the next line that starts with "#" (the
# next heading), and without the blank lines before it.
function(users_changelog out markdown)
  string(REGEX REPLACE "\n+### Development\n(([^#\n][^\n]*)?\n)*" "\n\n" markdown "\n${markdown}\n")
  string(REGEX REPLACE "^\n" "" markdown "${markdown}")
  string(REGEX REPLACE "\n+$" "\n" markdown "${markdown}")
  set(${out} "${markdown}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED CHANGELOG OR NOT DEFINED OUT)
    message(FATAL_ERROR "usage: cmake -DCHANGELOG=CHANGELOG.md -DOUT=file -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  file(READ "${CHANGELOG}" markdown)
  users_changelog(users "${markdown}")
  file(WRITE "${OUT}" "${users}")
endif()
