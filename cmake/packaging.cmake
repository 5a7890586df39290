# Install rules and packages: make install, make package (Debian) and
# make package-windows (zip). Every timestamp in a package comes from
# SOURCE_DATE_EPOCH, which the Makefile takes from the last commit.
include(GNUInstallDirs)

# The project has no mail address of its own yet: .invalid says so plainly.
set(VELDRAM_MAINTAINER "veldram developers <veldram@veldram.invalid>")
set(VELDRAM_COPYRIGHT "2026 the veldram developers")

set(CPACK_PACKAGE_NAME veldram)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VELDRAM_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the headers of Game Boy Advance cartridge images")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS veldram RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  # README.md links to it.
  install(FILES doc/README-details.md DESTINATION doc)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  # The libraries linked into veldram.exe, each with its Debian copyright file.
  set(linked_licences libarchive xz-utils bzip2 zlib libdeflate)
  set(zip_licences "")
  foreach(library ${linked_licences})
    install(FILES ${VELDRAM_MINGW_DEPS}/licenses/${library}.txt DESTINATION licenses)
    list(APPEND zip_licences licenses/${library}.txt)
  endforeach()

  # veldram-<version>-win64.zip: the stripped install in one folder, in a
  # fixed order (an archive generator would take the directory's order).
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(zip_folder veldram-${PROJECT_VERSION}-win64)
  set(zip_stage ${PROJECT_BINARY_DIR}/zip-stage)
  list(TRANSFORM zip_licences PREPEND ${zip_folder}/)
  add_custom_target(package_zip
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_stage}
    COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${zip_stage}/${zip_folder} --strip
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/packaging/make_zip.py
      ${PROJECT_BINARY_DIR}/${zip_folder}.zip ${zip_stage}
      ${zip_folder}/veldram.exe ${zip_folder}/README.md ${zip_folder}/doc/README-details.md ${zip_folder}/LICENSE.txt
      ${zip_licences}
    DEPENDS veldram
    VERBATIM)
else()
  install(TARGETS veldram RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Debian's strip drops the compilers' .comment notes too.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/veldram\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")

  # gzip -n keeps the file name and time out of the compressed files.
  find_program(GZIP gzip REQUIRED)
  foreach(document doc/veldram.1 packaging/debian/changelog)
    get_filename_component(name ${document} NAME)
    add_custom_command(OUTPUT ${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${document} ${name}
      COMMAND ${GZIP} -9 -n -f ${name}
      DEPENDS ${document}
      VERBATIM)
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS veldram.1.gz changelog.gz)

  # The licence in Debian's machine-readable form, its text taken from LICENSE.
  file(READ LICENSE license)
  string(REGEX REPLACE "^.*\nCopyright [^\n]*\n\n" "" terms "${license}")
  string(STRIP "${terms}" terms)
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " VELDRAM_LICENSE_TERMS " ${terms}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
  configure_file(packaging/debian/copyright.in copyright @ONLY)

  # The changelog's latest entry names the version being packaged.
  file(STRINGS packaging/debian/changelog latest LIMIT_COUNT 1)
  if(NOT latest MATCHES "^veldram \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog does not begin with version ${PROJECT_VERSION}")
  endif()

  install(FILES ${PROJECT_BINARY_DIR}/veldram.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_PACKAGE_DESCRIPTION
"veldram writes one row per image file, plain or gzip-compressed, and one per
image inside a .zip or .7z archive: the file's
name, the game title, the game and maker codes, the unit code, the device type
and the version byte. It recomputes each header's complement byte and shows
the right value where the stored one is wrong, and on request names the
company behind the maker code.

The listing is a table framed in code page 437, the same table with ANSI
colours, or an HTML fragment in which each row links to its image. veldram
only reads: it never writes to an image.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # libarchive and liblzma are loaded when the first archive (the first 7z
  # archive) is met, and libcrypto when the first image is summed (dlopen),
  # which shlibdeps cannot see: the package names them itself.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libarchive13 (>= 3.2), liblzma5 (>= 5.1.1alpha+20120614), libssl3 (>= 3.0.0)")
endif()

include(CPack)
