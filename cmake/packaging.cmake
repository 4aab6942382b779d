# What is installed besides the program and its display modules, and the Debian package:
#
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build --target package        # build/korvell_<version>_<arch>.deb
#
# The data files are in packaging/ (the manual is docs/korvell.6). With the prefix /usr the
# layout is Debian's for a game: the program in /usr/games, its modules in
# /usr/lib/<multiarch>/korvell, the manual in section 6.

# The date of the release named in project(): the AppStream release and packaging/changelog's
# first entry go with it.
set(KORVELL_RELEASE_DATE 2026-12-23)
# The AppStream file's releases, from packaging/changelog: each entry's version and the date
# of its sign-off line.
set(KORVELL_APPSTREAM_RELEASES "")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_lines)
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^korvell \\(([^)]+)\\)")
    set(release_version ${CMAKE_MATCH_1})
  elseif(line MATCHES "^ -- .*, ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) " AND release_version)
    list(FIND months ${CMAKE_MATCH_2} month)
    math(EXPR month "${month} + 1")
    string(LENGTH "${CMAKE_MATCH_1}" day_digits)
    set(day ${CMAKE_MATCH_1})
    if(day_digits EQUAL 1)
      set(day 0${day})
    endif()
    if(month LESS 10)
      set(month 0${month})
    endif()
    string(APPEND KORVELL_APPSTREAM_RELEASES
           "\n    <release version=\"${release_version}\" date=\"${CMAKE_MATCH_3}-${month}-${day}\"/>")
    set(release_version "")
  endif()
endforeach()
# Its noon in seconds since 1970, the time stamps of a package built outside a git checkout.
execute_process(COMMAND date -u -d "${KORVELL_RELEASE_DATE} 12:00:00" +%s
  OUTPUT_VARIABLE KORVELL_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE)
# Placeholders until the project has a home of its own: the AppStream ID wants a reversed
# domain name and its screenshot a web address.
set(KORVELL_APPSTREAM_ID example.korvell.korvell CACHE STRING "AppStream component ID (reversed domain name)")
set(KORVELL_HOMEPAGE https://korvell.example/ CACHE STRING "Web address of the project, ending in /")
set(KORVELL_MAINTAINER "The KORVELL developers <korvell@korvell.example>" CACHE STRING "Maintainer of the Debian package")
set(KORVELL_ICON_SIZES 16 24 32 48 64 128 256)

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(staged ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${staged})

# The manual and the changelog, compressed as Debian has them.
foreach(pair "docs/korvell.6=korvell.6.gz" "packaging/changelog=changelog.gz")
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(OUTPUT ${staged}/${target}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${source} -DOUT=${staged}/${target}
            -P ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    COMMENT "Compressing ${source}" VERBATIM)
  list(APPEND KORVELL_STAGED_FILES ${staged}/${target})
endforeach()

# The icon, drawn by the program: see cmake/make_icons.cmake.
add_executable(korvell_icongen tools/icongen.cpp)
target_link_libraries(korvell_icongen PRIVATE PNG::PNG)
set(icons)
foreach(size IN LISTS KORVELL_ICON_SIZES)
  list(APPEND icons ${staged}/icons/${size}x${size}/apps/korvell.png)
  install(FILES ${staged}/icons/${size}x${size}/apps/korvell.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_command(OUTPUT ${icons}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}/icons
  COMMAND ${CMAKE_COMMAND} -DKORVELL=$<TARGET_FILE:korvell> -DICONGEN=$<TARGET_FILE:korvell_icongen>
          -DOUT=${staged}/icons "-DSIZES=${KORVELL_ICON_SIZES}" -P ${PROJECT_SOURCE_DIR}/cmake/make_icons.cmake
  DEPENDS korvell korvell_icongen ${PROJECT_SOURCE_DIR}/cmake/make_icons.cmake
  COMMENT "Drawing the icon with korvell" VERBATIM)
add_custom_target(korvell_data ALL DEPENDS ${KORVELL_STAGED_FILES} ${icons})

configure_file(${packaging}/korvell.metainfo.xml.in ${staged}/${KORVELL_APPSTREAM_ID}.metainfo.xml @ONLY)

install(FILES ${staged}/korvell.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${packaging}/korvell.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${staged}/${KORVELL_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging}/copyright ${staged}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The screensaver: the hack's description and settings for the X screensaver's settings
# dialog, and the hack where the daemon looks for hacks, a relative link to the program (so
# that it holds under DESTDIR and in the package).
install(FILES ${packaging}/korvell.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBEXECDIR}")
  file(RELATIVE_PATH hack_target /prefix/${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver /prefix/${CMAKE_INSTALL_BINDIR}/korvell)
else()
  set(hack_target ${CMAKE_INSTALL_FULL_BINDIR}/korvell)
endif()
file(MAKE_DIRECTORY ${staged}/hack)
file(CREATE_LINK ${hack_target} ${staged}/hack/korvell SYMBOLIC)
install(FILES ${staged}/hack/korvell DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver)

# --- The Debian package ---
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The KORVELL developers")
set(CPACK_PACKAGE_CONTACT ${KORVELL_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KORVELL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS xscreensaver)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "animated pattern display for the 640x480, 16-colour screen
Every frame KORVELL draws one object - a disc, a filled square, a triangle or
the next segment of a line - at a point that wanders by a random walk, in a
colour that steps through the fifteen non-black colours of the palette. Every
60 seconds the screen clears and the next kind of pattern begins. Single keys
tune the speed, the length of each display and the size of the objects.
.
The picture is shown in a window, on the Linux console without a display
server, or inside the terminal as kitty graphics, sixel graphics or block
characters; a run can be saved as a PNG screenshot or recorded as an animated
GIF or WebP. It is also a hack for the X screensaver, with its settings.")
# Depends is worked out by dpkg-shlibdeps when cpack runs (the generated file below), for the
# program and its display modules alike: the program's main job, with no options, is the
# window, which a system installed without recommended packages must have too. The WebP
# recorder's library, loaded only for a WebP recording, is recommended; the screenshots'
# libpng, loaded at the first one, is added by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(KORVELL_MODULE_FILES)
foreach(module korvell-x11 korvell-sdl korvell-wayland korvell-terminal korvell-drm)
  if(TARGET ${module})
    list(APPEND KORVELL_MODULE_FILES "$<TARGET_FILE:${module}>")
  endif()
endforeach()
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/korvell_cpack_config.cmake CONTENT "\
# Read by cpack before it makes the package (written by cmake/packaging.cmake).
if(CPACK_GENERATOR STREQUAL \"DEB\")
  if(NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL \"/usr\")
    message(FATAL_ERROR \"The Debian package installs into /usr: configure with -DCMAKE_INSTALL_PREFIX=/usr\")
  endif()
  set(program \"$<TARGET_FILE:korvell>\")
  set(modules \"${KORVELL_MODULE_FILES}\")
  set(work \"${staged}/shlibdeps\")
  file(REMOVE_RECURSE \${work})
  file(MAKE_DIRECTORY \${work}/debian)
  file(WRITE \${work}/debian/control \"\")
  set(arguments -e\${program})
  foreach(module IN LISTS modules)
    list(APPEND arguments -e\${module})
  endforeach()
  execute_process(COMMAND dpkg-shlibdeps -O \${arguments} WORKING_DIRECTORY \${work}
    OUTPUT_VARIABLE found ERROR_VARIABLE warnings RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"dpkg-shlibdeps (Debian's package dpkg-dev) failed: \${status} \${warnings}\")
  endif()
  if(found MATCHES \"shlibs:Depends=([^\\n]*)\")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS \"\${CMAKE_MATCH_1}\")
  endif()
  # The screenshots' libpng is loaded at the first picture written (dpkg-shlibdeps cannot see
  # it either), but PrtSc and --screenshot are every run's: it is needed all the same.
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS \", libpng16-16 (>= 1.6.2-1)\")
  # The WebP recorder loads libwebpmux itself (dpkg-shlibdeps cannot see it): recommended.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS \"libwebpmux3\")
  # The same package from the same commit, whatever folder or day it is built in: every time
  # stamp in it is the last commit's (or SOURCE_DATE_EPOCH's, as a distribution sets it).
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -C \"${PROJECT_SOURCE_DIR}\" log -1 --format=%ct
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0 OR epoch STREQUAL \"\")
      set(epoch ${KORVELL_RELEASE_EPOCH})
    endif()
    set(ENV{SOURCE_DATE_EPOCH} \${epoch})
  endif()
endif()
")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/korvell_cpack_config.cmake)
include(CPack)

# The source tarball, build/korvell-<version>.tar.gz: the last commit's tree as git archive
# makes it (every time stamp the commit's, the files in git's order), so one commit gives one
# tarball byte for byte wherever it is made. Uncommitted changes are not in it.
find_program(KORVELL_GIT git)
if(KORVELL_GIT AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  set(dist ${CMAKE_CURRENT_BINARY_DIR}/korvell-${PROJECT_VERSION}.tar.gz)
  add_custom_target(dist
    COMMAND ${KORVELL_GIT} -C ${PROJECT_SOURCE_DIR} archive --format=tar.gz
            --prefix=korvell-${PROJECT_VERSION}/ -o ${dist} HEAD
    COMMENT "Source tarball of the last commit: ${dist}" VERBATIM)
endif()
