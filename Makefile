# Convenience front end to CMake; see README.md.
BUILD_DIR   ?= build
RELEASE_DIR ?= build-release
JOBS        ?= $(shell nproc)
PREFIX      ?= /usr/local
EXAMPLES    := examples/hello.gba examples/broken_cmp.gba examples/packed.gba.gz examples/tiny.gba

.PHONY: all release demo test test-sanitize fuzz windows windows32 windows-deps windows-deps-check test-s390x test-i686 test-windows install package package-windows lint test-clang examples bench clean fresh-machine-check

all: release

# Installs the Debian packages a list names and the machine lacks (as root),
# or stops with the apt-get line to run; the lists are in packaging/deps/.
ENSURE := packaging/deps/ensure.sh

release:
	@$(ENSURE) build
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# On a terminal the listing is drawn for it (in UTF-8 where the locale is);
# the raw bytes that a file or a pipe gets follow, shown with cat -v.
demo: release
	@echo "== veldram -p on the sample images =="
	@$(RELEASE_DIR)/veldram -p $(EXAMPLES)
	@echo; echo "== the same listing into a pipe: code page 437 bytes, as cat -v shows them =="
	@$(RELEASE_DIR)/veldram -p $(EXAMPLES) | cat -v

# After the suite, each test that was skipped is named with its reason.
test:
	@$(ENSURE) build test
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DVELDRAM_WERROR=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS); status=$$?; \
	  tests/report_skips.sh $(BUILD_DIR); exit $$status

# The same suite built with clang++, the same warnings as errors; DWARF 4,
# because Debian 12's valgrind cannot read clang's default DWARF 5.
CLANG_DIR ?= build-clang
test-clang:
	cmake -S . -B $(CLANG_DIR) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_C_FLAGS=-gdwarf-4 -DCMAKE_CXX_FLAGS=-gdwarf-4 -DCMAKE_BUILD_TYPE=Debug -DVELDRAM_WERROR=ON
	cmake --build $(CLANG_DIR) -j $(JOBS)
	ctest --test-dir $(CLANG_DIR) --output-on-failure -j $(JOBS); status=$$?; \
	  tests/report_skips.sh $(CLANG_DIR); exit $$status

# The static libraries Debian does not ship for MinGW-w64 (libarchive, liblzma,
# libbz2, libdeflate), cross-built from Debian's source packages at the versions
# in packaging/windows/deps.lock, into a cache outside the tree that every clone
# shares (VELDRAM_DEPS_CACHE, default ~/.cache/veldram); a finished build is
# reused. MINGW_TRIPLE=i686-w64-mingw32 builds the 32-bit set.
MINGW_TRIPLE ?= x86_64-w64-mingw32
MINGW_DEPS_JOBS ?= 3
windows-deps:
	JOBS=$(MINGW_DEPS_JOBS) packaging/windows/build-deps.sh $(MINGW_TRIPLE) > /dev/null

# Links a small program against those libraries and reads zip and 7z archives
# with it under Wine (a 32-bit set is only linked and inspected).
windows-deps-check: windows-deps
	packaging/windows/check-deps.sh $(MINGW_TRIPLE) $(WINDOWS_DIR)/deps-check-$(MINGW_TRIPLE)

# veldram.exe for 64-bit and for 32-bit Windows, cross-built with MinGW-w64 and
# linked statically; each is checked to be a Windows executable of its machine
# that needs no DLL beyond Windows' own.
WINDOWS_DIR ?= build-windows
WINDOWS32_DIR ?= build-windows32
define windows_build # build folder, toolchain file, objdump's name for the format, MinGW triple
	@$(ENSURE) build cross
	$(MAKE) --no-print-directory windows-deps MINGW_TRIPLE=$(4)
	cmake -S . -B $(1) -DCMAKE_TOOLCHAIN_FILE=$(2) \
	  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELDRAM_WERROR=ON \
	  -DVELDRAM_MINGW_DEPS=$$(packaging/windows/build-deps.sh --prefix $(4))
	cmake --build $(1) -j $(JOBS)
	tests/check_windows_exe.sh $(1)/veldram.exe $(3)
endef
windows:
	$(call windows_build,$(WINDOWS_DIR),cmake/mingw-w64.cmake,pei-x86-64,x86_64-w64-mingw32)
windows32:
	$(call windows_build,$(WINDOWS32_DIR),cmake/mingw-w64-i686.cmake,pei-i386,i686-w64-mingw32)

# The whole suite for big-endian s390x and for 32-bit x86 Linux, cross-built
# against a sysroot of Debian's packages for that machine (made in the build
# folder by packaging/deps/sysroot.sh) and run under qemu-user.
S390X_DIR ?= build-s390x
I686_DIR ?= build-i686
define cross_test # build folder, toolchain name, Debian architecture
	@$(ENSURE) build cross
	packaging/deps/sysroot.sh $(3) $(CURDIR)/$(1)/sysroot
	cmake -S . -B $(1) -DCMAKE_TOOLCHAIN_FILE=cmake/$(2).cmake -DVELDRAM_SYSROOT=$(CURDIR)/$(1)/sysroot \
	  -DCMAKE_BUILD_TYPE=Debug -DVELDRAM_WERROR=ON
	cmake --build $(1) -j $(JOBS)
	ctest --test-dir $(1) --output-on-failure -j $(JOBS); status=$$?; \
	  tests/report_skips.sh $(1); exit $$status
endef
test-s390x:
	$(call cross_test,$(S390X_DIR),s390x-linux-gnu,s390x)
test-i686:
	$(call cross_test,$(I686_DIR),i686-linux-gnu,i386)

# The end-to-end suites through ctest against veldram.exe under Wine: a build
# of the suite that knows the program registers them a second time, labelled
# windows; tests/platform_only.txt names the cases left out there, and the
# report after the run names them. Wine runs in a prefix of its own; a UTF-8
# locale lets it hand file names in any script to the program.
WINE_TEST_DIR ?= build-wine
WINE_ENV = WINEPREFIX=$(CURDIR)/$(WINDOWS_DIR)/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  LANG=C.UTF-8
test-windows: windows
	@$(ENSURE) build test
	cmake -S . -B $(WINE_TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DVELDRAM_WERROR=ON \
	  -DVELDRAM_WINDOWS_EXE=$(CURDIR)/$(WINDOWS_DIR)/veldram.exe
	cmake --build $(WINE_TEST_DIR) -j $(JOBS)
	@# One Wine server for the whole run (one left by an interrupted run ended
	@# first): the tests start Wine in parallel, and a start that meets a server
	@# shutting down after its last client fails.
	mkdir -p $(WINDOWS_DIR)/wineprefix
	$(WINE_ENV) wineserver -k 2> /dev/null || true
	$(WINE_ENV) wineserver -p
	timeout 300 env $(WINE_ENV) wine wineboot --init > /dev/null 2>&1
	$(WINE_ENV) ctest --test-dir $(WINE_TEST_DIR) -L windows --output-on-failure -j $(JOBS); status=$$?; \
	  $(WINE_ENV) wineserver -k; tests/report_skips.sh $(WINE_TEST_DIR); exit $$status

install: release
	cmake --install $(RELEASE_DIR) --prefix $(PREFIX) --strip

# Packages take every timestamp from the last commit, so that two builds of
# one commit are byte for byte the same.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
ifneq ($(SOURCE_DATE_EPOCH),)
export SOURCE_DATE_EPOCH
endif

# A Debian package in $(RELEASE_DIR)/; the umask fixes the modes of the
# folders and archive members that cpack makes itself.
package: release
	cd $(RELEASE_DIR) && umask 022 && cpack -G DEB

# veldram-<version>-win64.zip in $(WINDOWS_DIR)/: veldram.exe, README.md,
# doc/README-details.md, LICENSE.txt and the licences of the libraries linked in
package-windows: windows
	cmake --build $(WINDOWS_DIR) --target package_zip

# Static analysis of src/ with clang-tidy (checks in .clang-tidy) and cppcheck
# (.cppcheck-suppressions), from the compile commands of a Linux and a Windows
# configuration: any finding fails the target.
LINT_DIR ?= build-lint
MINGW_CXX := x86_64-w64-mingw32-g++-posix
LINUX_SOURCES = $(filter-out src/cli/startup_windows.cpp src/sums/sha1_windows.cpp src/folders/folders_windows.cpp,$(wildcard src/*/*.cpp))
WINDOWS_SOURCES = $(filter-out src/cli/startup_posix.cpp src/sums/sha1_openssl.cpp src/loading/library_loader.cpp src/folders/folders_posix.cpp,$(wildcard src/*/*.cpp))
# clang finds MinGW's C headers itself, but not its C++ library's.
MINGW_CXX_INCLUDES = $(shell echo | $(MINGW_CXX) -xc++ -E -v - 2>&1 | grep '^ .*/c++' | sed 's/^ /--extra-arg=-isystem/')
CPPCHECK = cppcheck --enable=warning,performance,portability --file-filter='src/*' --inline-suppr \
  --suppressions-list=.cppcheck-suppressions --error-exitcode=1 --quiet
lint: windows-deps
	@# clang-tidy falls back to its defaults on a .clang-tidy it cannot read.
	@if clang-tidy --dump-config 2>&1 >/dev/null | grep .; then echo "lint: .clang-tidy does not parse"; exit 1; fi
	cmake -S . -B $(LINT_DIR) -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
	cmake -S . -B $(LINT_DIR)-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
	  -DVELDRAM_MINGW_DEPS=$$(packaging/windows/build-deps.sh --prefix x86_64-w64-mingw32)
	clang-tidy -p $(LINT_DIR) --quiet $(LINUX_SOURCES)
	clang-tidy -p $(LINT_DIR)-windows --quiet --extra-arg=--target=x86_64-w64-mingw32 \
	  --extra-arg=-nostdinc++ $(MINGW_CXX_INCLUDES) $(WINDOWS_SOURCES)
	$(CPPCHECK) --project=$(LINT_DIR)/compile_commands.json
	$(CPPCHECK) --project=$(LINT_DIR)-windows/compile_commands.json --platform=win64
	@echo "lint: no findings"

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVELDRAM_WERROR=ON -DVELDRAM_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir build-sanitize --output-on-failure -j $(JOBS); status=$$?; \
	  tests/report_skips.sh build-sanitize; exit $$status

# Every fuzz target for FUZZ_SECONDS each (clang with libFuzzer), FUZZ_WORKERS
# processes a target; FUZZ_TARGETS picks some of run, listing, command_line, archive, records,
# xml_dat, text_dat.
FUZZ_SECONDS ?= 20
FUZZ_WORKERS ?= 1
FUZZ_TARGETS ?=
fuzz:
	cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDRAM_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build build-fuzz -j $(JOBS)
	fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_WORKERS) $(FUZZ_TARGETS)

# The README's two commands on a freshly bootstrapped Debian 12, as root and
# as a user without root (needs root and debootstrap; not part of make test).
fresh-machine-check:
	tests/fresh_machine.sh

examples:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(BUILD_DIR) --target make_examples -j $(JOBS)
	$(BUILD_DIR)/make_examples examples

# BENCH_ARGS go to bench/run.py: --baseline OTHER_VELDRAM, --only-threads, sizes.
bench: release
	cmake --build $(RELEASE_DIR) --target make_corpus make_sums_corpus floor archive_floor runner dat_load -j $(JOBS)
	python3 bench/run.py $(RELEASE_DIR) $(BENCH_ARGS)
	$(RELEASE_DIR)/dat_load

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR) $(WINE_TEST_DIR) $(WINDOWS_DIR) $(WINDOWS32_DIR) $(S390X_DIR) $(I686_DIR) build-sanitize build-fuzz $(LINT_DIR) $(LINT_DIR)-windows $(CLANG_DIR)
