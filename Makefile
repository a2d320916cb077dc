# The two set-up commands: `make run` builds KOBRI and starts the example menu
# cycle in a scratch directory; `make test` builds and runs every test, once
# plainly and once under AddressSanitizer and UndefinedBehaviorSanitizer.

BUILD      ?= build
ASAN_BUILD ?= build-asan
SWITCH     ?= /DOSV
DEMO       ?= $(BUILD)/menu-demo
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test test-plain test-asan deb bench fuzz clean

all: build

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# A scratch menu directory: the example KOBRI.DAT and a MENU.BAT whose one
# line starts KOBRI with the machine switch; kobri-shell then runs the cycle.
run: build
	mkdir -p $(DEMO)
	cp examples/KOBRI.DAT $(DEMO)/KOBRI.DAT
	printf 'KOBRI %s\r\n' '$(SWITCH)' > $(DEMO)/MENU.BAT
	cd $(DEMO) && PATH="$(abspath $(BUILD)):$$PATH" $(abspath $(BUILD))/kobri-shell MENU.BAT

test: test-plain test-asan

test-plain:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOBRI_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The Debian package, from a build of its own without the tests:
# $(DEB_BUILD)/kobri_VERSION_ARCH.deb.
DEB_BUILD ?= build-deb
deb:
	cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOBRI_TESTS=OFF
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB

# The start-up, ESC and cycle benchmark against /bin/true, dialog and
# whiptail (installs those it lacks); see bench/README.md.
bench: build
	python3 bench/run_bench.py --build $(BUILD)

# Every fuzz target for FUZZ_SECONDS each, all at once (needs clang and
# libFuzzer); fails on any finding.
FUZZ_SECONDS ?= 60
fuzz:
	KOBRI_FUZZ_PARALLEL=1 fuzz/run_fuzzers.sh $(FUZZ_SECONDS) $(abspath build-fuzz)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(DEB_BUILD) build-fuzz
