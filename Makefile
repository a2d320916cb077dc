# The two set-up commands: `make run` builds KOBRI and starts the example menu
# cycle in a scratch directory; `make test` builds and runs every test, once
# plainly and once under AddressSanitizer and UndefinedBehaviorSanitizer,
# with warnings as errors.

BUILD      ?= build
ASAN_BUILD ?= build-asan
SWITCH     ?= /DOSV
DEMO       ?= $(BUILD)/menu-demo
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build programs run test test-plain test-asan other-builds screenshot deb bench bench-setup fuzz clean

all: build

# -DKOBRI_WERROR=OFF: a build after `make test` (which turns warnings into
# errors in the same directory) is an ordinary one again.
build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOBRI_WERROR=OFF
	cmake --build $(BUILD) -j $(JOBS)

# The two programs alone: no test is built.
programs:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOBRI_WERROR=OFF
	cmake --build $(BUILD) -j $(JOBS) --target kobri kobri-shell

# A scratch menu directory: the example KOBRI.DAT and a MENU.BAT whose one
# line starts KOBRI with the machine switch; kobri-shell then runs the cycle.
# Its status 99 is the user's quit, not a failure.
run: programs
	mkdir -p $(DEMO)
	cp examples/KOBRI.DAT $(DEMO)/KOBRI.DAT
	printf 'KOBRI %s\r\n' '$(SWITCH)' > $(DEMO)/MENU.BAT
	cd $(DEMO) && PATH="$(abspath $(BUILD)):$$PATH" $(abspath $(BUILD))/kobri-shell MENU.BAT || test $$? -eq 99

test: test-plain test-asan

test-plain:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOBRI_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOBRI_SANITIZE=ON -DKOBRI_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The builds others make: a packager's Release build with Debian's standard
# flags (-ffile-prefix-map among them) and its tests, warnings not errors;
# kobri linked with glibc (the link where musl is not installed) and every
# test on it; and a build on a machine without GoogleTest, which configures
# and builds the programs and leaves out the tests that need it (the include
# test runs).
RELEASE_BUILD ?= build-release
GLIBC_BUILD ?= build-glibc
NOGTEST_BUILD ?= build-nogtest
PACKAGER_FLAGS = -g -O2 -ffile-prefix-map=$(CURDIR)=. -fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2
other-builds:
	cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS='$(PACKAGER_FLAGS)'
	cmake --build $(RELEASE_BUILD) -j $(JOBS)
	cd $(RELEASE_BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(GLIBC_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOBRI_LIBC=glibc -DKOBRI_WERROR=ON
	cmake --build $(GLIBC_BUILD) -j $(JOBS)
	cd $(GLIBC_BUILD) && ctest --output-on-failure -j $(JOBS)
	mkdir -p $(NOGTEST_BUILD)
	cmake -S . -B $(NOGTEST_BUILD) -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > $(NOGTEST_BUILD)/configure.log 2>&1 \
	  || { cat $(NOGTEST_BUILD)/configure.log; exit 1; }
	grep 'GoogleTest not found' $(NOGTEST_BUILD)/configure.log
	cmake --build $(NOGTEST_BUILD) -j $(JOBS)
	test -x $(NOGTEST_BUILD)/kobri && test -x $(NOGTEST_BUILD)/kobri-shell
	cd $(NOGTEST_BUILD) && ctest --output-on-failure -R '^include_layers' --no-tests=error

# The picture of the menu at the top of the README, made again from a real
# run of kobri in tmux.
screenshot: programs
	python3 tools/make_screenshot.py --kobri $(BUILD)/kobri --menu examples/KOBRI.DAT --out docs/menu.svg
	python3 tools/make_screenshot.py --kobri $(BUILD)/kobri --menu examples/KOBRI.DAT --theme light --out docs/menu-light.svg

# The Debian package, from a build of its own without the tests:
# $(DEB_BUILD)/kobri_VERSION_ARCH.deb. Built with Debian's flags as
# dpkg-buildflags gives them, every hardening feature on, for the prefix the
# package installs in (/usr), so that kobri-shell's fallback for kobri is
# /usr/bin. Reproducible: every time in the package (its members', every
# file's) is SOURCE_DATE_EPOCH, taken from the last commit (outside a git
# checkout, from the date of the changelog's latest entry) unless it is set
# already, so the same source gives the same bytes on any day.
DEB_BUILD ?= build-deb
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
DEB_EPOCH = $${SOURCE_DATE_EPOCH:-$$(git -C '$(CURDIR)' log -1 --format=%ct 2>/dev/null || \
	date -u -d "$$(sed -n 's/^ -- .*>  //p' packaging/changelog | head -n 1)" +%s)}
deb:
	@command -v dpkg-buildflags >/dev/null || { echo "make deb needs dpkg-buildflags (dpkg-dev)" >&2; exit 1; }
	cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=None -DKOBRI_TESTS=OFF -DKOBRI_COMPRESS_MANPAGES=ON \
	  -DKOBRI_DEBIAN_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(DEB_BUILD) -j $(JOBS)
	epoch=$(DEB_EPOCH) && test -n "$$epoch" && cd $(DEB_BUILD) && umask 022 && SOURCE_DATE_EPOCH=$$epoch cpack -G DEB

# The start-up, ESC and cycle benchmark against /bin/true, the floor
# program, dialog and whiptail; see bench/README.md. It installs nothing:
# `make bench-setup` installs the tools it runs (dialog, whiptail, strace,
# valgrind, tmux) when they are missing.
bench: build
	python3 bench/run_bench.py --build $(BUILD)

bench-setup:
	sh bench/setup.sh

# Every fuzz target for FUZZ_SECONDS each, all at once (needs clang and
# libFuzzer); fails on any finding.
FUZZ_SECONDS ?= 60
fuzz:
	KOBRI_FUZZ_PARALLEL=1 fuzz/run_fuzzers.sh $(FUZZ_SECONDS) $(abspath build-fuzz)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RELEASE_BUILD) $(GLIBC_BUILD) $(NOGTEST_BUILD) $(DEB_BUILD) build-fuzz
