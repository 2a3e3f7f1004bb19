# make run: install what building and running need, build the program without the tests (in
#           build-run), and start it on the example settings.
# make test: install what is missing, build, and run every test on this machine (also once under
#            ASan/UBSan, each fuzz target briefly from its seeds, clang-tidy, the Debian package,
#            and the Windows program and its tests cross-built with MinGW-w64 and run under Wine),
#            and beside that what differs between releases again in a Debian 13 root (make
#            test-release there), where the package built here is also installed and started once;
#            each line of the two legs is marked "host |" or "debian13 |". At the end, also when
#            something failed, a table shows each phase's wall and CPU seconds (kept in
#            $(BUILD)/phases.tsv); phases that ran side by side overlap in it.
# make test-host: only this machine's run. make test-debian13: only the Debian 13 run
#            (scripts/test-debian; the root stays in $(DEBIAN13_ROOT) for the next run).
# make test-release: the build with its unit and end-to-end tests and the Windows leg: what
#            differs between Debian releases.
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
# Every build goes through ccache where it is installed (make test installs it), with its cache
# outside the clone (CCACHE_DIR), so that a new clone's builds find what an earlier one compiled;
# clang-tidy skips sources, compile commands and tools that passed before (TIDY_CACHE).
JOBS ?= $(shell nproc)
BUILD ?= build
RUN_BUILD ?= build-run
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
WINDOWS_BUILD ?= build-windows
BENCH_BUILD ?= build-bench
DEB_BUILD ?= build-deb
WINDOWS_BENCH_BUILD ?= build-bench-windows
# The Debian 13 root and what the leg keeps beside it, for the next run of any clone.
DEBIAN13_ROOT ?= /var/cache/vesperkeep/debian13
DEBIAN13 ?= yes
# Each phase of make test adds a line of its seconds here (scripts/phase).
PHASES ?= $(abspath $(BUILD))/phases.tsv
PHASE = scripts/phase $(PHASES)
export PHASES
# What runs keep for later runs of any clone: root's under /var/cache like the Debian 13 root,
# anyone else's in their home. The compiler cache takes paths inside the clone as relative, so
# clones in other folders share what is cached; clang-tidy's marks name the inputs that passed.
VESPERKEEP_CACHE ?= $(if $(filter 0,$(shell id -u)),/var/cache/vesperkeep,$(HOME)/.cache/vesperkeep)
CCACHE_DIR ?= $(VESPERKEEP_CACHE)/ccache
CCACHE_BASEDIR ?= $(CURDIR)
CCACHE_NOHASHDIR ?= 1
TIDY_CACHE ?= $(VESPERKEEP_CACHE)/tidy
export CCACHE_DIR CCACHE_BASEDIR CCACHE_NOHASHDIR TIDY_CACHE
# Work that only needs the processor (installs, builds, packaging, clang-tidy) runs at idle
# priority: tests, which time the program against real and faked clocks, may run beside it, and
# the scheduler then gives them the processor the moment they want it. Unprivileged, since a
# process may always lower its own priority.
IDLE = chrt --idle 0
# What each kind of work needs: lists in scripts/packages/, and one rule, deps-<kind>, installs
# them all through scripts/install-deps. build-run.txt is what every build needs; debootstrap, which
# makes the Debian 13 root, is needed only where that leg runs.
PACKAGES = scripts/packages
NEEDS_run = build-run
NEEDS_release = build-run tests windows
NEEDS_deb = build-run deb
NEEDS_bench = build-run bench windows
NEEDS_debian13 = debian13
NEEDS_host = $(filter-out debian13,$(basename $(notdir $(wildcard $(PACKAGES)/*.txt))))
BENCH_ARGS ?=
# The end-to-end scenarios run X servers, Wine servers and faked clocks side by side on a
# two-core machine, where a process that Wine was asked to start has once failed to start at all,
# which no quiet run repeats: a scenario that fails runs once more, and ctest still prints the
# failed run's output. SCENARIO_REPEAT= runs each once.
SCENARIO_REPEAT ?= until-pass:2
export SCENARIO_REPEAT
REPEAT = $(if $(SCENARIO_REPEAT),--repeat $(SCENARIO_REPEAT))
FUZZ_RUNS ?= 10000000
FUZZ_TARGETS = time_of_day settings_load

.PHONY: all deps build build-run build-asan build-fuzz run test test-all test-host host-leg \
  host-checks test-release unit-tests test-debian13 debian13-leg tidy test-windows deb fuzz bench \
  clean

all: build

# Every list but the Debian 13 leg's.
deps: deps-host

deps-%:
	@$(PHASE) installs $(IDLE) scripts/install-deps $(foreach list,$(NEEDS_$*),$(PACKAGES)/$(list).txt)

# The compile commands are kept for clang-tidy.
build: deps-release
	$(PHASE) "configure build" cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVESPERKEEP_TESTS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
	$(PHASE) build $(IDLE) cmake --build $(BUILD) -j $(JOBS)

# The program alone, in a folder of its own, so that make run and make test never reconfigure
# each other's build.
build-run: deps-run
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPERKEEP_TESTS=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS) --target vesperkeep

build-asan: deps-host
	$(PHASE) "configure build-asan" cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DVESPERKEEP_SANITIZE=ON
	$(PHASE) build-asan $(IDLE) cmake --build $(ASAN_BUILD) -j $(JOBS)

build-fuzz: deps-host
	$(PHASE) "configure build-fuzz" cmake -S . -B $(FUZZ_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DVESPERKEEP_FUZZ=ON -DVESPERKEEP_WINDOW=OFF -DVESPERKEEP_TESTS=OFF
	$(PHASE) build-fuzz $(IDLE) cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The table comes at the end however the run ends.
test:
	@rm -f $(PHASES)
	@status=0; $(PHASE) total $(MAKE) --no-print-directory test-all || status=$$?; \
	  scripts/phase --table $(PHASES); exit $$status

# Everything is installed first, one apt at a time, and the package is built, which the Debian 13
# leg installs at its end; then the two legs run side by side, since most of each is waiting on
# faked clocks and Wine.
test-all: deps-host $(if $(filter yes,$(DEBIAN13)),deps-debian13) deb
ifeq ($(DEBIAN13),yes)
	scripts/side-by-side host '$(MAKE) --no-print-directory host-leg' \
	  debian13 '$(MAKE) --no-print-directory debian13-leg'
else
	$(MAKE) --no-print-directory host-leg
endif

# What differs between Debian releases (compiler, Qt, X servers, Wine): the Debian 13 leg runs this.
# Once it is built, the end-to-end scenarios, the Windows leg and the checks that BESIDE names run
# side by side: the first two mostly wait. (The unit tests' ctest run shares the build folder with
# the scenarios' and so its Testing/Temporary logs: the output here is what tells.)
BESIDE ?= unit-tests
test-release: build
	scripts/side-by-side \
	  e2e '$(PHASE) "ctest e2e" ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L e2e $(REPEAT)' \
	  windows '$(PHASE) windows env JOBS=$(JOBS) scripts/test-windows $(WINDOWS_BUILD)' \
	  checks '$(MAKE) --no-print-directory $(BESIDE)'

# The unit tests of the build made before.
unit-tests:
	$(PHASE) "ctest unit" ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE e2e

test-host: deps-host deb host-leg

# This machine's leg: test-release, with beside its scenarios the unit tests and what reads the
# same sources the same way on every release, so runs once: clang-tidy, the sanitizers, the fuzz
# targets and the package.
host-leg:
	$(MAKE) --no-print-directory test-release BESIDE=host-checks

host-checks: unit-tests build-asan build-fuzz
	$(PHASE) clang-tidy $(IDLE) env JOBS=$(JOBS) scripts/tidy $(BUILD)
	$(PHASE) "ctest deb" ctest --test-dir $(DEB_BUILD) --output-on-failure -L deb
	$(PHASE) "ctest asan" ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE e2e
	$(PHASE) "ctest fuzz" ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS)

tidy: build
	JOBS=$(JOBS) scripts/tidy $(BUILD)

# The package made here goes into the root too, so it is built first.
test-debian13: deb deps-debian13 debian13-leg

debian13-leg:
	$(PHASE) debian13 env JOBS=$(JOBS) DEB_BUILD=$(DEB_BUILD) scripts/test-debian $(DEBIAN13_ROOT)

test-windows: deps-release
	JOBS=$(JOBS) scripts/test-windows $(WINDOWS_BUILD)

fuzz: build-fuzz
	for name in $(FUZZ_TARGETS); do \
	  fuzz/run $(FUZZ_BUILD)/fuzz/fuzz_$$name $$name $(FUZZ_BUILD)/fuzz/long/$$name \
	    -runs=$(FUZZ_RUNS) -print_final_stats=1 || exit 1; \
	done

# The package: Debian's hardening flags and build type None, as Debian's own builds use.
deb: deps-deb
	$(PHASE) "configure deb" cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=None \
	  -DCMAKE_INSTALL_PREFIX=/usr -DVESPERKEEP_TESTS=OFF -DVESPERKEEP_DEB=ON
	$(PHASE) deb $(IDLE) cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -f $(DEB_BUILD)/vesperkeep_*.deb
	$(PHASE) cpack $(IDLE) sh -c 'cd $(DEB_BUILD) && cpack -G DEB'
	$(PHASE) lintian $(IDLE) lintian --allow-root $(DEB_BUILD)/vesperkeep_*_amd64.deb

bench: deps-bench
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DVESPERKEEP_TESTS=OFF -DVESPERKEEP_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	cmake -S . -B $(WINDOWS_BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVESPERKEEP_TESTS=OFF \
	  -DVESPERKEEP_BENCH=ON
	cmake --build $(WINDOWS_BENCH_BUILD) -j $(JOBS) --target vesperkeep vesperkeep-floor-win32
	PYTHONPATH=tests /usr/bin/python3 -B bench/run.py $(BENCH_BUILD) --windows $(WINDOWS_BENCH_BUILD) $(BENCH_ARGS)

run: build-run
	cd examples && ../$(RUN_BUILD)/app/vesperkeep

# The caches outside the clone (the Debian 13 root, ccache's) stay: they serve every clone.
clean:
	rm -rf $(BUILD) $(RUN_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) $(BENCH_BUILD) $(DEB_BUILD) \
	  $(WINDOWS_BENCH_BUILD)
