# make run: install what building and running need, build the program without the tests, and
#           start it on the example settings.
# make test: install what is missing, build, and run every test (also once under ASan/UBSan, each
#            fuzz target briefly from its seeds, and the Windows program and its tests cross-built
#            with MinGW-w64 and run under Wine) on this machine, then all of it again in a Debian 13
#            root, where the package built here is also installed and started once.
# make test-host: only this machine's run. make test-debian13: only the Debian 13 run
#            (scripts/test-debian; the root stays in build-debian13 for the next run, and the run
#            inside sets DEBIAN13=no so that it starts no root of its own).
# make tidy: clang-tidy over the Linux build's own sources (make test runs it too).
# make test-windows: only the Windows leg.
# make deb: build vesperkeep_<version>_amd64.deb in build-deb with the distribution's hardening
#           flags and check it with lintian; make test then installs it into a throw-away root and
#           starts it there.
# make fuzz: run each fuzz target long (FUZZ_RUNS inputs), keeping its corpus in build-fuzz.
# make bench: build a Release program and the bench's floor in build-bench, and the Windows
#             program and its Win32 floor in build-bench-windows, and measure them side by side
#             under Xvfb, the Windows pair under Wine (bench/README.md); BENCH_ARGS go to
#             bench/run.py.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
WINDOWS_BUILD ?= build-windows
BENCH_BUILD ?= build-bench
DEB_BUILD ?= build-deb
WINDOWS_BENCH_BUILD ?= build-bench-windows
DEBIAN13_BUILD ?= build-debian13
DEBIAN13 ?= yes
PACKAGES = scripts/packages
# debootstrap, which makes the Debian 13 root, is needed only where that leg runs.
DEBIAN13_PACKAGES = $(PACKAGES)/debian13.txt
BENCH_ARGS ?=
FUZZ_RUNS ?= 10000000
FUZZ_TARGETS = time_of_day settings_load

.PHONY: all deps deps-run build build-run build-asan build-fuzz run test test-host test-debian13 \
  tidy test-windows deb fuzz bench clean

all: build

deps:
	@scripts/install-deps $(filter-out $(DEBIAN13_PACKAGES),$(wildcard $(PACKAGES)/*.txt))

deps-run:
	@scripts/install-deps $(PACKAGES)/build-run.txt

# The compile commands are kept for clang-tidy.
build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPERKEEP_TESTS=ON \
	  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
	cmake --build $(BUILD) -j $(JOBS)

# The same folder as build: the tests come back on with the next make test.
build-run: deps-run
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPERKEEP_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESPERKEEP_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

build-fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DVESPERKEEP_FUZZ=ON -DVESPERKEEP_WINDOW=OFF -DVESPERKEEP_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

test: test-host $(if $(filter yes,$(DEBIAN13)),test-debian13)

test-host: build build-asan build-fuzz deb
	JOBS=$(JOBS) scripts/tidy $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(DEB_BUILD) --output-on-failure -L deb
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE e2e
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS)
	JOBS=$(JOBS) scripts/test-windows $(WINDOWS_BUILD)

tidy: build
	JOBS=$(JOBS) scripts/tidy $(BUILD)

# The package made here goes into the root too, so it is built first.
test-debian13: deb
	@scripts/install-deps $(DEBIAN13_PACKAGES)
	JOBS=$(JOBS) DEB_BUILD=$(DEB_BUILD) scripts/test-debian $(DEBIAN13_BUILD)

test-windows: deps
	JOBS=$(JOBS) scripts/test-windows $(WINDOWS_BUILD)

fuzz: build-fuzz
	for name in $(FUZZ_TARGETS); do \
	  fuzz/run $(FUZZ_BUILD)/fuzz/fuzz_$$name $$name $(FUZZ_BUILD)/fuzz/long/$$name \
	    -runs=$(FUZZ_RUNS) -print_final_stats=1 || exit 1; \
	done

# The package: Debian's hardening flags and build type None, as Debian's own builds use.
deb:
	@scripts/install-deps $(PACKAGES)/build-run.txt $(PACKAGES)/deb.txt
	cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
	  -DVESPERKEEP_TESTS=OFF -DVESPERKEEP_DEB=ON
	cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -f $(DEB_BUILD)/vesperkeep_*.deb
	cd $(DEB_BUILD) && cpack -G DEB
	lintian --allow-root $(DEB_BUILD)/vesperkeep_*_amd64.deb

bench: deps-run
	@scripts/install-deps $(PACKAGES)/bench.txt $(PACKAGES)/windows.txt
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DVESPERKEEP_TESTS=OFF -DVESPERKEEP_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	cmake -S . -B $(WINDOWS_BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVESPERKEEP_TESTS=OFF \
	  -DVESPERKEEP_BENCH=ON
	cmake --build $(WINDOWS_BENCH_BUILD) -j $(JOBS) --target vesperkeep vesperkeep-floor-win32
	PYTHONPATH=tests /usr/bin/python3 -B bench/run.py $(BENCH_BUILD) --windows $(WINDOWS_BENCH_BUILD) $(BENCH_ARGS)

run: build-run
	cd examples && ../$(BUILD)/app/vesperkeep

# The Debian 13 root's mounts live only while its leg runs, in a mount namespace of their own:
# removing it never reaches into the machine's /dev or /sys.
clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) $(BENCH_BUILD) $(DEB_BUILD) \
	  $(WINDOWS_BENCH_BUILD)
	rm -rf --one-file-system $(DEBIAN13_BUILD)
