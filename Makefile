# torva32: the two commands are `make run` and `make test`.
BUILD      ?= build
NOGUI      ?= build-nogui
TSAN       ?= build-tsan
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
CTEST_ARGS ?=

.PHONY: run test deps build build-nogui test-nogui test-tsan screenshots bench clean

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

# The core, emulator and CLI without Qt: Qt is made unfindable, so a Qt include
# that slipped into the core fails here.
build-nogui: deps
	cmake -S . -B $(NOGUI) -G Ninja -DTORVA32_GUI=OFF -DTORVA32_BENCH=OFF \
	  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON $(CMAKE_ARGS)
	cmake --build $(NOGUI) -j $(JOBS)

test-nogui: build-nogui
	ctest --test-dir $(NOGUI) -j $(JOBS) --output-on-failure $(CTEST_ARGS)

# ThreadSanitizer over the core, emulator and engine suites.
test-tsan: deps
	cmake -S . -B $(TSAN) -G Ninja -DTORVA32_GUI=OFF -DTORVA32_BENCH=OFF \
	  -DTORVA32_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(TSAN) -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --test-dir $(TSAN) -j $(JOBS) --output-on-failure -L tsan $(CTEST_ARGS)

screenshots: build
	./scripts/screenshots.sh $(BUILD)

bench: build
	./bench/run-all.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(NOGUI) $(TSAN)
