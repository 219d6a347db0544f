# Corvalux and the vexolar camera SDK.
#   make run      install what is missing, build, start the application
#   make test     install what is missing, build, run every test (gui tests under Xvfb)
#   make install PREFIX=/usr/local   build and install the program and the SDK
#   make package  build a Debian package (build/corvalux_*.deb)

BUILD     ?= build
JOBS      ?= $(shell nproc)
EDITION   ?= microscopy
SIM       ?= 6510,4008,10fe
PREFIX    ?= /usr/local
CTEST_TIMEOUT ?= 300

# Compiler caching that also pays for a fresh clone in another folder.
export CCACHE_BASEDIR   := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
# Looked up when a recipe runs, not when make reads this file: on a fresh
# machine `make deps` installs ccache first, and the first build should
# already fill the cache that later builds in other folders reuse.
CCACHE = $(shell command -v ccache 2>/dev/null)
LAUNCHER = $(if $(CCACHE),-DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE))
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo -GNinja)

.PHONY: all deps configure build run test bench fuzz fuzz-check test-asan test-tsan install package clean

all: build

deps:
	@bash tools/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	VEXOLAR_SIM=$(SIM) bash tools/run-app.sh $(BUILD) $(EDITION)

# Gui tests start a private Xvfb display each (tools/xvfb-exec.sh). The
# entries labelled "threaded" run cases of the other entries once more, for
# ThreadSanitizer (make test-tsan); in this build they would repeat them.
test: build fuzz-check
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout $(CTEST_TIMEOUT) --no-tests=error -LE threaded

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	cd $(BUILD) && cpack -G DEB

bench: deps
	cmake -S . -B $(BUILD)-bench $(GENERATOR) $(LAUNCHER) -DCMAKE_BUILD_TYPE=Release -DCX_BUILD_BENCH=ON -DCX_BUILD_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	bash tools/run-bench.sh $(BUILD)-bench

# The fuzz build is clang's and the normal one GCC's: a construct only GCC
# takes, in any library a fuzz target reaches, would break `make fuzz`
# unseen. So `make test` configures the fuzz tree and builds the target whose
# library holds the demosaic's hand-written vector paths (the likeliest place
# for one), then replays its seeds there: every vector path of this processor
# against the plain one, under the sanitizers. The objects are the ones
# `make fuzz` reuses.
FUZZ_CHECK_TARGET ?= demosaic_paths
fuzz-check: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz $(GENERATOR) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCX_FUZZ=ON >/dev/null
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_$(FUZZ_CHECK_TARGET)
	$(BUILD)-fuzz/bin/fuzz_$(FUZZ_CHECK_TARGET) -runs=0 $$(grep '^-' fuzz/limits.txt) fuzz/$(FUZZ_CHECK_TARGET)/corpus

# FUZZ_JOBS targets run at once; the table at the end lists runs and findings.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz $(GENERATOR) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCX_FUZZ=ON
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_all
	FUZZ_JOBS=$(FUZZ_JOBS) bash tools/run-fuzz.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# The sanitizer runs are strict: the first report ends the process with an
# error, so the test fails. The options travel in the environment, so they
# reach every process a test starts too (Xvfb wrapper, the application under
# test, forked children). Suppressions name only the toolkit's libraries
# (tools/sanitizers/, one comment per entry).
# use_sigaltstack=0: PoCL's LLVM gives each thread that builds an OpenCL
# kernel an alternate signal stack from malloc; AddressSanitizer's own
# alternate stack is then replaced, and it fails unmapping LLVM's block when
# the thread ends (the stitching and HDR threads). Stack overflows are still
# reported as crashes.
SANITIZERS := $(CURDIR)/tools/sanitizers
# A test process gets longer to end after its tests: the leak check at exit
# symbolises the stacks its suppressions name, which took over a minute on a
# busy machine (a hang is still caught, by this and by ctest's timeout).
ASAN_ENV := CX_TEST_EXIT_LIMIT=300 \
            ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:use_sigaltstack=0 \
            UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            LSAN_OPTIONS=suppressions=$(SANITIZERS)/lsan.supp:print_suppressions=0
TSAN_ENV := CX_TEST_EXIT_LIMIT=300 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(SANITIZERS)/tsan.supp

test-asan: deps
	cmake -S . -B $(BUILD)-asan $(GENERATOR) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCX_SANITIZE=address
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 900 --no-tests=error

test-tsan: deps
	cmake -S . -B $(BUILD)-tsan $(GENERATOR) $(LAUNCHER) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCX_SANITIZE=thread
	cmake --build $(BUILD)-tsan -j $(JOBS)
	cd $(BUILD)-tsan && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 900 --no-tests=error -L threaded

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-asan $(BUILD)-tsan
