# Front door of the build: wraps scripts/install-deps, cmake, ninja and ctest.
JOBS ?= $(shell nproc)
BUILD_DIR ?= build
CMAKE_GEN := -G Ninja
# KESTRIN_CI=1 (set by .ci/run): a fuzz toolchain that is missing fails the run instead of skipping the fuzzers.
REQUIRE_FUZZ := $(if $(filter 1,$(KESTRIN_CI)),ON,OFF)

.PHONY: all build test tsan bench demo format format-check deps clean

all: build

deps:
	@scripts/install-deps

# Optimised build of everything, with line tables (-g1), so that the crash and exception reports of the
# program name source files and lines.
build: deps
	@cmake -S . -B $(BUILD_DIR)/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_TESTS=OFF
	@cmake --build $(BUILD_DIR)/release -j $(JOBS)

# Sanitized build with warnings as errors (the fuzz targets too), then every test through CTest; the
# CTest summary is printed last.
test: deps
	@cmake -S . -B $(BUILD_DIR)/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_SANITIZE=ON -DKESTRIN_WERROR=ON \
	       -DKESTRIN_FUZZ_JOBS=$(JOBS) -DKESTRIN_REQUIRE_FUZZ=$(REQUIRE_FUZZ)
	@cmake --build $(BUILD_DIR)/test -j $(JOBS)
	@scripts/run-tests $(BUILD_DIR)/test $(JOBS)

# ThreadSanitizer build of the tests that exercise threads; TSAN_TESTS selects them (a CTest regex).
TSAN_TESTS ?= .
tsan: deps
	@cmake -S . -B $(BUILD_DIR)/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_TSAN=ON
	@cmake --build $(BUILD_DIR)/tsan -j $(JOBS)
	@TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" scripts/run-tests $(BUILD_DIR)/tsan $(JOBS) -R '$(TSAN_TESTS)' -E '^fuzz\.'

bench: deps
	@cmake -S . -B $(BUILD_DIR)/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF -DKESTRIN_BENCH=ON
	@cmake --build $(BUILD_DIR)/bench -j $(JOBS) --target run_benchmarks

demo: build
	@scripts/demo $(BUILD_DIR)/release $(if $(ENCRYPTED),--encrypted)

format: deps
	@git ls-files '*.h' '*.cpp' '*.hpp' | xargs -r $$(scripts/format-check --tool) -i

# Fails, naming the files, when a source differs from .clang-format (`make format` rewrites them).
format-check: deps
	@scripts/format-check

clean:
	@rm -rf $(BUILD_DIR)
