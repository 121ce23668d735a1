# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build deps bench clean

run: build
	$(BUILD_DIR)/kestrun-launcher

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)
	scripts/test-extra

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) -j$(JOBS)
	ln -sf $(BUILD_DIR)/compile_commands.json compile_commands.json

deps:
	scripts/install-deps

bench: build
	scripts/run-benchmarks $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
