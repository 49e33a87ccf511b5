# Front door: `make run` and `make test` each install what is missing, build, and go.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CTEST_ARGS ?=

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	@start=$$(date +%s); \
	cmake --build $(BUILD_DIR) -j $(JOBS) || exit 1; \
	echo $$(( $$(date +%s) - start )) > $(BUILD_DIR)/.build-seconds

run: build
	$(BUILD_DIR)/bin/brisklane

test: build
	@cd $(BUILD_DIR) && ctest -j $(JOBS) --output-on-failure --timeout 900 $(CTEST_ARGS); rc=$$?; \
	echo "Build time: $$(cat .build-seconds 2>/dev/null || echo '?') s"; exit $$rc

bench: build
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@scripts/run-benchmarks $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
