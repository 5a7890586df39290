# Cross-builds for s390x Linux, a big-endian machine, with Debian's
# g++-s390x-linux-gnu; the tests run under qemu-s390x. make test-s390x does:
#   packaging/deps/sysroot.sh s390x $PWD/build-s390x/sysroot
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake \
#     -DVELDRAM_SYSROOT=$PWD/build-s390x/sysroot
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VELDRAM_TRIPLET s390x-linux-gnu)
set(VELDRAM_MULTIARCH s390x-linux-gnu)
set(VELDRAM_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
