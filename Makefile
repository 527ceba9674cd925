# SPDX-License-Identifier: GPL-3.0-or-later
# torva32: the two commands are `make run` and `make test`.
BUILD      ?= build
NOGUI      ?= build-nogui
TSAN       ?= build-tsan
ASAN       ?= build-asan
FUZZ       ?= build-fuzz
# Seconds each fuzz target runs: make fuzz runs them longer, make test briefly.
FUZZ_SECONDS ?= 120
FUZZ_TARGETS := hex_reader catalogue config_text partition_file web_page
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
CTEST_ARGS ?=

.PHONY: run test deps build build-nogui test-nogui test-tsan test-asan test-long fuzz build-fuzz screenshots bench package install clean format format-check

deps:
	./scripts/install-packages.sh all

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./scripts/run.sh $(BUILD)

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure $(CTEST_ARGS)
	$(MAKE) --no-print-directory test-nogui
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=10

# Every C++ file of the tree through clang-format with the project's
# .clang-format; format-check lists the files that differ and fails.
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h')
format:
	clang-format -i $(FORMAT_FILES)

format-check:
	@out=$$(for f in $(FORMAT_FILES); do clang-format --dry-run "$$f" 2>&1 | grep -q . && echo "$$f"; done); \
	  if [ -n "$$out" ]; then echo "not formatted:"; echo "$$out"; exit 1; fi

# The core, emulator and CLI without Qt: Qt is made unfindable, so a Qt include
# that slipped into the core fails here.
build-nogui: deps
	cmake -S . -B $(NOGUI) -G Ninja -DTORVA32_GUI=OFF -DTORVA32_BENCH=OFF \
	  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON $(CMAKE_ARGS)
	cmake --build $(NOGUI) -j $(JOBS)

test-nogui: build-nogui
	ctest --test-dir $(NOGUI) -j $(JOBS) --output-on-failure $(CTEST_ARGS)

# ThreadSanitizer over the core, emulator and engine suites, and the
# emulator's start and stop on a umockdev test bed (the runner's own test).
test-tsan: deps
	cmake -S . -B $(TSAN) -G Ninja -DTORVA32_GUI=OFF -DTORVA32_BENCH=OFF \
	  -DTORVA32_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(TSAN) -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan_suppressions.txt" \
	  ctest --test-dir $(TSAN) -j $(JOBS) --output-on-failure -L tsan $(CTEST_ARGS)

# AddressSanitizer and UndefinedBehaviorSanitizer over the Qt-free suites:
# the core, the emulator and the command line (the comparisons with other
# tools, the install tests and the figures left out). Any report fails.
test-asan: deps
	cmake -S . -B $(ASAN) -G Ninja -DTORVA32_GUI=OFF -DTORVA32_BENCH=OFF \
	  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DTORVA32_SANITIZE=address,undefined $(CMAKE_ARGS)
	cmake --build $(ASAN) -j $(JOBS)
	ASAN_OPTIONS="detect_stack_use_after_return=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
	  ctest --test-dir $(ASAN) -j $(JOBS) --output-on-failure -LE "install|figures|interop" $(CTEST_ARGS)

# libFuzzer programs (clang) over the file readers: Intel HEX, catalogue,
# register descriptions, partition files and the update check's web pages.
build-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -G Ninja -DTORVA32_FUZZ=ON -DTORVA32_GUI=OFF \
	  -DTORVA32_TESTS=OFF -DTORVA32_BENCH=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON $(CMAKE_ARGS)
	cmake --build $(FUZZ) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))

fuzz: build-fuzz
	./scripts/fuzz.sh $(FUZZ) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The fault sweep with every fault kind (late replies and unplugging too).
test-long: build
	TORVA32_LONG_SWEEP=1 ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure -R engine_fault_sweep_test $(CTEST_ARGS)

# A Debian package of the build (in build/), and an install from source.
package: build
	cd $(BUILD) && cpack -G DEB

install: build
	cmake --install $(BUILD)

screenshots: build
	./scripts/screenshots.sh $(BUILD)

bench: build
	./bench/run-all.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(NOGUI) $(TSAN) $(ASAN) $(FUZZ)
