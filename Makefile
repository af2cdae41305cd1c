# Thin wrapper over CMake that carries the README's commands.
BUILD ?= build
ARGS ?=
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)

.PHONY: setup build run test demo bench clean

setup:
	@bash tools/setup

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/pelmor $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	python3 tools/demo.py $(BUILD)/bin/pelmor $(ARGS)

bench:
	bash tools/bench.sh

clean:
	rm -rf $(BUILD)
