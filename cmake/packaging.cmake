# The Debian package (cpack -G DEB, or ./pel.sh package): what cmake --install puts under /usr.
# Its dependencies are the runtime libraries the installed files link (ISA-L, libpng, libjpeg,
# the C++ runtime), as dpkg-shlibdeps finds them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelinteropvrml)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "VRML97 import and export plug-in module, with pelvrml, a command-line host")
set(CPACK_PACKAGE_DESCRIPTION
    "libPelInteropVRML.so gives a 3D document-authoring host VRML97 import
and export. The package holds the module, a stand-in for the host's
scene-graph and document libraries, and pelvrml, which imports, converts,
checks and draws VRML97 worlds through the module.")
set(CPACK_PACKAGE_CONTACT "PelInteropVRML maintainers <maintainers@pelinteropvrml.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
find_program(PEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Our own libraries are in the package; dpkg-shlibdeps finds them there, not on the system.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, libgcc-s1, libisal2, libpng16-16, libjpeg62-turbo")
endif()

# No ldconfig: nothing of ours lies in the system library path (the host stand-in's libraries
# are in a private folder, found through RPATHs), so cpack writes no maintainer scripts.

# The copyright file in Debian's machine-readable format, its licence terms those of LICENSE:
# the copyright line, then the paragraphs after it, indented, blank lines as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE pel_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" pel_copyright_line "${pel_license}")
set(PEL_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" pel_terms "${pel_license}")
string(STRIP "${pel_terms}" pel_terms)
string(REPLACE "\n\n" "\n.\n" pel_terms "${pel_terms}")
string(REPLACE "\n" "\n " PEL_LICENSE_TERMS " ${pel_terms}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A native package's changelog, compressed into the documentation folder.
string(TIMESTAMP PEL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog)
add_custom_target(pel_debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The parser kit as a library for other programs, in packages of its own beside pelinteropvrml:
# libvrml97-1 (libvrml97.so.1 in the system library folder, made known to ldconfig by a trigger)
# and libvrml97-dev (the header, libvrml97.so and libvrml97.a, the CMake package, the pkg-config
# file). pelinteropvrml itself holds none of it (the module and pelvrml link the kit statically).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified vrml97 vrml97-dev)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME pelinteropvrml)
# Each package's description starts with its own synopsis (CPack would put the one summary
# before every package's).
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
set(CPACK_DEBIAN_VRML97_PACKAGE_NAME libvrml97-1)
set(CPACK_DEBIAN_VRML97_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_VRML97_DESCRIPTION "reader of VRML97 worlds (shared library)
libvrml97 reads VRML97 worlds, plain or gzip-compressed, into a tree of
nodes with their fields: strict on syntax, forgiving on vocabulary, with
PROTO, EXTERNPROTO and Inline resolved. This package holds the shared
library.")
# CPack would write postinst and postrm scripts that call ldconfig for a library there: the
# package brings its own, which leave that to the trigger.
set(CPACK_DEBIAN_VRML97_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/vrml97/triggers
    ${CMAKE_CURRENT_LIST_DIR}/debian/vrml97/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/vrml97/postrm)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_VRML97-DEV_PACKAGE_NAME libvrml97-dev)
set(CPACK_DEBIAN_VRML97-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_VRML97-DEV_PACKAGE_DEPENDS "libvrml97-1 (= ${PROJECT_VERSION}), libisal-dev")
set(CPACK_DEBIAN_VRML97-DEV_DESCRIPTION "reader of VRML97 worlds (development files)
libvrml97 reads VRML97 worlds, plain or gzip-compressed, into a tree of
nodes with their fields: strict on syntax, forgiving on vocabulary, with
PROTO, EXTERNPROTO and Inline resolved. This package holds the C++20
header, the static library and what CMake (find_package(vrml97 CONFIG))
and pkg-config need to build against it.")
foreach(pkg libvrml97-1:vrml97 libvrml97-dev:vrml97-dev)
  string(REPLACE ":" ";" pkg "${pkg}")
  list(GET pkg 0 name)
  list(GET pkg 1 component)
  install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name} COMPONENT ${component})
endforeach()
include(CPack)
