# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build deps bench clean

run: build
	@if [ -x $(BUILD_DIR)/kestrun-launcher ]; then $(BUILD_DIR)/kestrun-launcher; \
	else echo "The window is not built yet: running the set-up step only."; \
	  $(BUILD_DIR)/tests/kestrun-headless < /dev/null && echo "Set-up step done."; fi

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
