# Cross-builds for 32-bit x86 Linux with Debian's g++-i686-linux-gnu (not
# gcc-multilib, which Debian 12 will not install beside the s390x cross
# compiler); the tests run under qemu-i386. make test-i686 does:
#   packaging/deps/sysroot.sh i386 $PWD/build-i686/sysroot
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake \
#     -DVELDRAM_SYSROOT=$PWD/build-i686/sysroot
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELDRAM_TRIPLET i686-linux-gnu)
set(VELDRAM_MULTIARCH i386-linux-gnu)
set(VELDRAM_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
