# The two commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
SANITIZED_LOG = build-asan/test.log

.PHONY: run test test-main test-sanitized build package deps bench clean

run: build
	$(BUILD_DIR)/kestrun-launcher

# The sanitized suites build and run beside the main build and its checks, which leave cores idle for long
# stretches (the front end's build, the browser and window tests, the one-threaded fuzzer).
test: deps
	scripts/check-format
	$(MAKE) --no-print-directory -j2 test-main test-sanitized

test-main: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)
	scripts/test-extra

# Its output goes to a log, shown in full when it fails, so that it does not interleave with the other checks.
# It runs niced: it takes the cores the main build and the checks leave, and does not slow them.
test-sanitized:
	@mkdir -p $(dir $(SANITIZED_LOG))
	@echo "test-sanitized: the core's suites under ASan and UBSan in build-asan/, output in $(SANITIZED_LOG)"
	@JOBS=$(JOBS) nice -n 10 scripts/test-sanitized >$(SANITIZED_LOG) 2>&1 || { cat $(SANITIZED_LOG); exit 1; }
	@echo "test-sanitized: $$(grep 'tests passed' $(SANITIZED_LOG))"

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) -j$(JOBS)
	ln -sf $(BUILD_DIR)/compile_commands.json compile_commands.json

# The Debian package of the launcher, kestrun-launcher_<version>_<architecture>.deb, in the build folder.
package: build
	cd $(BUILD_DIR) && cpack

deps:
	scripts/install-deps

bench: build
	scripts/run-benchmarks $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
