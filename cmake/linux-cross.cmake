# The part the Linux cross toolchain files share: Debian's cross compiler for
# VELDRAM_TRIPLET, the libraries from the sysroot that packaging/deps/sysroot.sh
# unpacks (VELDRAM_SYSROOT, an absolute path), and the tests run under
# qemu-user, which takes the C library from the cross compiler's folder.
if(NOT VELDRAM_SYSROOT)
  message(FATAL_ERROR "set VELDRAM_SYSROOT to the folder packaging/deps/sysroot.sh filled")
endif()
# try_compile projects read this file too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELDRAM_SYSROOT)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VELDRAM_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VELDRAM_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VELDRAM_MULTIARCH})
set(CMAKE_FIND_ROOT_PATH /usr/${VELDRAM_TRIPLET} ${VELDRAM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Headers that differ by machine (OpenSSL's configuration) stand in the
# multiarch folder, which Debian's own compiler searches and a cross one does
# not.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${VELDRAM_SYSROOT}/usr/include/${VELDRAM_MULTIARCH})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${VELDRAM_SYSROOT}/usr/include/${VELDRAM_MULTIARCH})

set(sysroot_libraries ${VELDRAM_SYSROOT}/usr/lib/${VELDRAM_MULTIARCH})
# The linker finds the libraries that the sysroot's libraries need.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${sysroot_libraries}")
# No binfmt_misc is needed: ctest and the tests run each program of the
# target machine through qemu, the sysroot's libraries on its search path and
# its locales in place of the host's, which a big-endian C library cannot read.
# The cross toolchain's own C and C++ libraries come first: its dynamic loader
# is the one qemu starts, and the loader and the C library must be of one
# build. Without that, on a host with Debian's 32-bit multilib C library
# (which clang's sanitizer runtime brings), the host's cache of libraries
# sends an i686 program to /lib32/libc.so.6, another build than the loader,
# and the first thread it starts spins for ever.
set(CMAKE_CROSSCOMPILING_EMULATOR
  /usr/bin/${VELDRAM_QEMU} -L /usr/${VELDRAM_TRIPLET}
  -E LD_LIBRARY_PATH=/usr/${VELDRAM_TRIPLET}/lib:${sysroot_libraries}
  -E LOCPATH=${VELDRAM_SYSROOT}/usr/lib/locale)
