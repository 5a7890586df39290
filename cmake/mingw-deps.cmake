# The static libraries that packaging/windows/build-deps.sh cross-builds for
# MinGW-w64 from Debian's source packages. `make windows` passes their prefix:
#   -DVELDRAM_MINGW_DEPS=$(packaging/windows/build-deps.sh --prefix TRIPLE)
# With it set, a Windows build finds libarchive's and libdeflate's headers and
# libraries there, and gets two imported targets that link statically:
#   LibArchive::LibArchive        libarchive.a liblzma.a libbz2.a libz.a, and
#                                 LIBARCHIVE_STATIC for archive.h
#   libdeflate::libdeflate_static libdeflate.a
#   EXPAT::EXPAT                  libexpat.a, and XML_STATIC for expat.h
# find_package(LibArchive) and find_package(EXPAT) then keep these.
set(VELDRAM_MINGW_DEPS "" CACHE PATH
  "Prefix of the static libraries cross-built by packaging/windows/build-deps.sh")
if(WIN32 AND VELDRAM_MINGW_DEPS)
  if(NOT EXISTS "${VELDRAM_MINGW_DEPS}/deps.lock")
    message(FATAL_ERROR "${VELDRAM_MINGW_DEPS} is not a finished build of packaging/windows/build-deps.sh")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH "${VELDRAM_MINGW_DEPS}")
  list(APPEND CMAKE_PREFIX_PATH "${VELDRAM_MINGW_DEPS}")
  find_package(ZLIB REQUIRED)

  foreach(library lzma bz2)
    add_library(veldram_mingw_${library} STATIC IMPORTED)
    set_target_properties(veldram_mingw_${library} PROPERTIES
      IMPORTED_LOCATION "${VELDRAM_MINGW_DEPS}/lib/lib${library}.a")
  endforeach()

  add_library(LibArchive::LibArchive STATIC IMPORTED GLOBAL)
  set_target_properties(LibArchive::LibArchive PROPERTIES
    IMPORTED_LOCATION "${VELDRAM_MINGW_DEPS}/lib/libarchive.a"
    INTERFACE_INCLUDE_DIRECTORIES "${VELDRAM_MINGW_DEPS}/include"
    INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC
    INTERFACE_LINK_LIBRARIES "veldram_mingw_lzma;veldram_mingw_bz2;ZLIB::ZLIB")
  set(LibArchive_INCLUDE_DIR "${VELDRAM_MINGW_DEPS}/include" CACHE PATH "" FORCE)
  set(LibArchive_LIBRARY "${VELDRAM_MINGW_DEPS}/lib/libarchive.a" CACHE FILEPATH "" FORCE)

  add_library(EXPAT::EXPAT STATIC IMPORTED GLOBAL)
  set_target_properties(EXPAT::EXPAT PROPERTIES
    IMPORTED_LOCATION "${VELDRAM_MINGW_DEPS}/lib/libexpat.a"
    INTERFACE_INCLUDE_DIRECTORIES "${VELDRAM_MINGW_DEPS}/include"
    INTERFACE_COMPILE_DEFINITIONS XML_STATIC)
  set(EXPAT_INCLUDE_DIR "${VELDRAM_MINGW_DEPS}/include" CACHE PATH "" FORCE)
  set(EXPAT_LIBRARY "${VELDRAM_MINGW_DEPS}/lib/libexpat.a" CACHE FILEPATH "" FORCE)

  add_library(libdeflate::libdeflate_static STATIC IMPORTED GLOBAL)
  set_target_properties(libdeflate::libdeflate_static PROPERTIES
    IMPORTED_LOCATION "${VELDRAM_MINGW_DEPS}/lib/libdeflate.a"
    INTERFACE_INCLUDE_DIRECTORIES "${VELDRAM_MINGW_DEPS}/include")
endif()
