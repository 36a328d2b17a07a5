# The commands of the README. Each installs what is missing and builds what is stale.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS  ?= $(shell nproc)
# Most tests wait on a simulated box rather than compute: twice as many run side by side as there are cores.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))
# Extra CMake settings, e.g. CMAKE_ARGS=-DMORVAUP_WERROR=ON (CI).
CMAKE_ARGS ?=
MAKEFLAGS += --no-print-directory
# The tests run with only loopback up (see the script).
ISOLATED = $(CURDIR)/scripts/isolated-net.sh

.PHONY: deps build test test-asan fuzz faults soak demo run run-sim bench package windows-check clean

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: deps $(BUILD)/CMakeCache.txt
	@if [ -n "$(CMAKE_ARGS)" ]; then cmake -S . -B $(BUILD) $(CMAKE_ARGS) >/dev/null; fi
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen $(ISOLATED) ctest --output-on-failure -j $(TEST_JOBS) --timeout 300

test-asan: deps
	@bash scripts/test-asan.sh $(ASAN_BUILD) $(JOBS)

fuzz: deps
	@bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The whole fault matrix against the simulated box (a sample runs in make test).
faults: build
	@bash scripts/faults.sh $(BUILD)

# A day at the bench: the window through 200 cycles, 25 bench runs of 8 boxes (short forms run in make test).
soak: build
	@$(ISOLATED) bash scripts/soak.sh $(BUILD)

demo: build
	@bash scripts/demo.sh $(BUILD)

run: build
	$(BUILD)/ui/morvaup $(ARGS)

run-sim: build
	@bash scripts/run-sim.sh $(BUILD) $(MODEL)

bench: build
	@bash scripts/bench.sh $(BUILD)

package: deps
	@bash scripts/package.sh $(BUILD)

windows-check:
	@bash scripts/windows-check.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
