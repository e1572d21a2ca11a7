# Front door of the build: wraps scripts/install-deps, cmake, ninja and ctest.
JOBS ?= $(shell nproc)
BUILD_DIR ?= build
CMAKE_GEN := -G Ninja

.PHONY: all build test bench demo format deps clean

all: build

deps:
	@scripts/install-deps

# Optimised build of everything.
build: deps
	@cmake -S . -B $(BUILD_DIR)/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF >/dev/null
	@cmake --build $(BUILD_DIR)/release -j $(JOBS)

# Sanitized build, then every test through CTest; the CTest summary is printed last.
test: deps
	@cmake -S . -B $(BUILD_DIR)/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKESTRIN_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD_DIR)/test -j $(JOBS)
	@scripts/run-tests $(BUILD_DIR)/test $(JOBS)

bench: deps
	@cmake -S . -B $(BUILD_DIR)/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF -DKESTRIN_BENCH=ON >/dev/null
	@cmake --build $(BUILD_DIR)/bench -j $(JOBS) --target run_benchmarks

demo: build
	@scripts/demo $(BUILD_DIR)/release

format:
	@git ls-files '*.h' '*.cpp' '*.hpp' | xargs -r clang-format -i

clean:
	@rm -rf $(BUILD_DIR)
