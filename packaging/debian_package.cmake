# CPack runs this script (CPACK_PRE_BUILD_SCRIPTS) on the files it has
# installed for the Debian package, just before it packs them, and adds what
# Debian's policy asks of a package that a plain `cmake --install` leaves
# out:
#   - the manual pages compressed with `gzip -9n` (-n keeps the file's name
#     and time out of the header, so the same sources give the same bytes);
#   - usr/share/doc/<package>/copyright: packaging/copyright, in Debian's
#     machine-readable form;
#   - usr/share/doc/<package>/changelog.gz: the released sections of
#     CHANGELOG.md, without their "### Development" sections
#     (packaging/users_changelog.cmake), written as a Debian changelog,
#     which is how a native package (a version without a Debian revision)
#     carries its history.
# CMakeLists.txt passes the source folder in CPACK_CMD_UPLOAD_SOURCE_DIR.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

include("${CMAKE_CURRENT_LIST_DIR}/users_changelog.cmake")
find_program(GZIP_PROGRAM gzip REQUIRED)
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc_dir "${root}/share/doc/${CPACK_PACKAGE_NAME}")
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(dir_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# gzip_file(FILE): replaces FILE by FILE.gz.
function(gzip_file file)
  execute_process(COMMAND "${GZIP_PROGRAM}" -9n -c "${file}" OUTPUT_FILE "${file}.gz"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file}: ${status}")
  endif()
  file(REMOVE "${file}")
  file(CHMOD "${file}.gz" PERMISSIONS ${file_mode})
endfunction()

# weekday(OUT YEAR MONTH DAY): the English short name of the date's weekday
# (Sakamoto's method), which a Debian changelog's date line spells out.
function(weekday out year month day)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR number "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${number} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# debian_changelog(OUT MARKDOWN): the released sections of a changelog in
# Keep a Changelog's form as a Debian changelog. "## [1.2.3] - 2026-12-15"
# starts an entry (the Unreleased section is left out), "### Added" becomes
# "Added:", a "- " item a "* " item, and its lines indented by two spaces
# stay under it; backquotes are dropped. Every entry is dated midnight UTC
# of its day. A release must be dated later than the one below it: Debian's
# tools order entries by their dates.
function(debian_changelog out markdown)
  # One list element per line: first hide what a CMake list reads as a
  # separator or a bracket.
  string(ASCII 1 semicolon)
  string(ASCII 2 open_bracket)
  string(ASCII 3 close_bracket)
  string(REPLACE ";" "${semicolon}" markdown "${markdown}")
  string(REPLACE "[" "${open_bracket}" markdown "${markdown}")
  string(REPLACE "]" "${close_bracket}" markdown "${markdown}")
  string(REPLACE "`" "" markdown "${markdown}")
  string(REPLACE "\n" ";" lines "${markdown}")

  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(release_heading "^## ${open_bracket}([^${close_bracket}]+)${close_bracket}( - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9]))?$")
  set(text "")
  set(version "")
  set(previous_date "")
  set(body "")
  set(blank OFF)
  foreach(line IN LISTS lines ITEMS "## ${open_bracket}end${close_bracket}")
    if(line MATCHES "^## ")
      if(NOT line MATCHES "${release_heading}")
        message(FATAL_ERROR "CHANGELOG.md: a section heading not of the form \"## [1.2.3] - YYYY-MM-DD\": ${line}")
      endif()
      set(name "${CMAKE_MATCH_1}")
      set(year "${CMAKE_MATCH_3}")
      set(month "${CMAKE_MATCH_4}")
      set(day "${CMAKE_MATCH_5}")
      if(NOT version STREQUAL "")
        string(APPEND text "${CPACK_PACKAGE_NAME} (${version}) unstable; urgency=medium\n\n${body}\n"
               " -- ${CPACK_PACKAGE_CONTACT}  ${date_line}\n\n")
      endif()
      set(version "")
      set(body "")
      set(blank OFF)
      if(name STREQUAL "Unreleased" OR name STREQUAL "end")
        continue()
      endif()
      if(NOT year)
        message(FATAL_ERROR "CHANGELOG.md: the release ${name} has no date")
      endif()
      if(previous_date AND NOT "${year}${month}${day}" LESS previous_date)
        message(FATAL_ERROR "CHANGELOG.md: the release ${name} is not dated before the release above it")
      endif()
      set(previous_date "${year}${month}${day}")
      set(version "${name}")
      math(EXPR month_index "${month} - 1")  # math() reads "08" as eight
      list(GET months ${month_index} month_name)
      weekday(day_name ${year} ${month} ${day})
      set(date_line "${day_name}, ${day} ${month_name} ${year} 00:00:00 +0000")
    elseif(version STREQUAL "")
      # The introduction, or the Unreleased section.
    elseif(line STREQUAL "")
      if(body)
        set(blank ON)
      endif()
    else()
      if(blank)
        string(APPEND body "\n")
        set(blank OFF)
      endif()
      if(line MATCHES "^### (.*)$")
        string(APPEND body "  ${CMAKE_MATCH_1}:\n")
      elseif(line MATCHES "^- (.*)$")
        string(APPEND body "  * ${CMAKE_MATCH_1}\n")
      else()
        string(APPEND body "  ${line}\n")
      endif()
    endif()
  endforeach()

  string(REPLACE "${semicolon}" ";" text "${text}")
  string(REPLACE "${open_bracket}" "[" text "${text}")
  string(REPLACE "${close_bracket}" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(GLOB pages "${root}/share/man/man[1-9]/*.[1-9]")
foreach(page IN LISTS pages)
  gzip_file("${page}")
endforeach()

file(MAKE_DIRECTORY "${doc_dir}")
file(CHMOD "${root}/share/doc" "${doc_dir}" PERMISSIONS ${dir_mode})
file(COPY_FILE "${CPACK_CMD_UPLOAD_SOURCE_DIR}/packaging/copyright" "${doc_dir}/copyright")
file(CHMOD "${doc_dir}/copyright" PERMISSIONS ${file_mode})

file(READ "${CPACK_CMD_UPLOAD_SOURCE_DIR}/CHANGELOG.md" markdown)
users_changelog(markdown "${markdown}")
debian_changelog(changelog "${markdown}")
if(NOT changelog MATCHES "^${CPACK_PACKAGE_NAME} \\(([^)]*)\\)" OR NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "CHANGELOG.md has no section for the version ${CPACK_PACKAGE_VERSION} at its top "
                      "(below Unreleased); add one before making the package")
endif()
file(WRITE "${doc_dir}/changelog" "${changelog}")
gzip_file("${doc_dir}/changelog")
