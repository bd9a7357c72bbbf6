# CPack runs this on the staged files before the package is made: NEWS becomes the package's Debian
# changelog, share/doc/<package>/changelog.gz, the name Debian gives a native package's changelog.
# Each NEWS release heading "Zephtal 0.2.0 (2026-12-14)" opens an entry; its lines, indented by
# two spaces or more, are the entry's changes as they stand. The newest release must be the
# package's version, so a release is never packaged without its NEWS.
#
# Needs CPACK_ZEPHTAL_NEWS (the NEWS file), CPACK_PACKAGE_NAME, CPACK_PACKAGE_VERSION and
# CPACK_DEBIAN_PACKAGE_MAINTAINER from the CPack configuration.

# Days since 1970-01-01 of a date of the proleptic Gregorian calendar (years from 1 on).
function(days_since_epoch year month day out)
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR shifted "${month} + 9")
  else()
    math(EXPR shifted "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${shifted} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era
       "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  set(${out} ${days} PARENT_SCOPE)
endfunction()

# A release date as a Debian changelog states it. NEWS gives the day only: noon UTC keeps that day
# in the time zones of nearly everyone who reads it.
function(changelog_date year month day day_text out)
  days_since_epoch(${year} ${month} ${day} days)
  math(EXPR weekday "(${days} + 4) % 7") # 1970-01-01 was a Thursday
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  math(EXPR month_index "${month} - 1")
  list(GET months ${month_index} month_name)
  set(${out} "${weekday_name}, ${day_text} ${month_name} ${year} 12:00:00 +0000" PARENT_SCOPE)
endfunction()

foreach(needed IN ITEMS CPACK_ZEPHTAL_NEWS CPACK_PACKAGE_NAME CPACK_PACKAGE_VERSION
                        CPACK_DEBIAN_PACKAGE_MAINTAINER)
  if(NOT ${needed})
    message(FATAL_ERROR "DebianChangelog: ${needed} is not set")
  endif()
endforeach()

file(READ "${CPACK_ZEPHTAL_NEWS}" news)
if(NOT news MATCHES "\n$")
  string(APPEND news "\n")
endif()

# Lines are taken one by one with string(FIND): as a CMake list, a ';' or '[' in the text would
# split or join them.
set(changelog "")
set(entry_head "")
set(entry_body "")
set(entry_trailer "")
set(previous_days "")
set(position 0)
string(LENGTH "${news}" length)
macro(end_entry)
  if(entry_head)
    string(REGEX REPLACE "\n+$" "\n" entry_body "${entry_body}")
    if(NOT entry_body MATCHES "[^\n]")
      message(FATAL_ERROR "DebianChangelog: ${CPACK_ZEPHTAL_NEWS}: the entry '${entry_head}' says nothing")
    endif()
    if(changelog)
      string(APPEND changelog "\n")
    endif()
    string(APPEND changelog "${entry_head}\n\n${entry_body}\n${entry_trailer}\n")
  endif()
endmacro()
while(position LESS length)
  string(SUBSTRING "${news}" ${position} -1 rest)
  string(FIND "${rest}" "\n" line_length)
  string(SUBSTRING "${rest}" 0 ${line_length} line)
  math(EXPR position "${position} + ${line_length} + 1")

  if(line MATCHES "^Zephtal ([0-9]+(\\.[0-9]+)*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
    set(version ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_3})
    set(month_text ${CMAKE_MATCH_4})
    set(day_text ${CMAKE_MATCH_5})
    # The numbers without their leading zero, for the arithmetic; the day keeps two digits in the
    # changelog, as date -R writes it.
    string(REGEX REPLACE "^0" "" month "${month_text}")
    string(REGEX REPLACE "^0" "" day "${day_text}")
    if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
      message(FATAL_ERROR "DebianChangelog: ${CPACK_ZEPHTAL_NEWS}: no such date in '${line}'")
    endif()
    end_entry()
    if(NOT changelog AND NOT version VERSION_EQUAL CPACK_PACKAGE_VERSION)
      message(FATAL_ERROR "DebianChangelog: the newest release in ${CPACK_ZEPHTAL_NEWS} is ${version}, "
                          "the package's version ${CPACK_PACKAGE_VERSION}")
    endif()
    days_since_epoch(${year} ${month} ${day} days)
    if(previous_days AND NOT days LESS previous_days)
      message(FATAL_ERROR "DebianChangelog: ${CPACK_ZEPHTAL_NEWS}: ${version} is not older than the "
                          "release above it; releases go newest first")
    endif()
    set(previous_days ${days})
    changelog_date(${year} ${month} ${day} ${day_text} date)
    set(entry_head "${CPACK_PACKAGE_NAME} (${version}) unstable; urgency=medium")
    set(entry_body "")
    set(entry_trailer " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}")
  elseif(entry_head)
    if(line MATCHES "^[ \t]*$")
      # Blank lines inside an entry are kept (as empty lines), not at its start.
      if(entry_body)
        string(APPEND entry_body "\n")
      endif()
    elseif(line MATCHES "^  ")
      string(APPEND entry_body "${line}\n")
    else()
      message(FATAL_ERROR "DebianChangelog: ${CPACK_ZEPHTAL_NEWS}: a change is indented by two "
                          "spaces at least: '${line}'")
    endif()
  endif()
  # Text before the first release heading is the file's own title, not part of the changelog.
endwhile()
end_entry()
if(NOT changelog)
  message(FATAL_ERROR "DebianChangelog: no release heading in ${CPACK_ZEPHTAL_NEWS}")
endif()

# The package's documentation folder is the one holding its copyright file.
file(GLOB_RECURSE copyright LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/${CPACK_PACKAGE_NAME}/copyright")
list(LENGTH copyright found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "DebianChangelog: no single share/doc/${CPACK_PACKAGE_NAME}/copyright staged")
endif()
get_filename_component(doc "${copyright}" DIRECTORY)
file(WRITE "${doc}/changelog" "${changelog}")
# gzip -9n as for the manual pages: no name or time stamp inside, the same text gives the same bytes.
execute_process(COMMAND gzip -9nf "${doc}/changelog" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip failed on ${doc}/changelog")
endif()
file(CHMOD "${doc}/changelog.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
