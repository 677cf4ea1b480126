# The two entry points: `make run` and `make test`. Each one installs what is
# missing, configures, builds and then runs.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# The concurrency tests: the whole suite under ThreadSanitizer is too slow.
TSAN_FILTER ?= *Concurrent*
JOBS       ?= $(shell nproc)
# CI turns warnings into errors: make test WERROR=ON
WERROR     ?= OFF
CMAKE_GEN  := -G Ninja -DNIMBAL_WERROR=$(WERROR)

.PHONY: all bootstrap configure build run test test-asan configure-asan test-tsan bench fuzz format install clean

all: build

bootstrap:
	@bash scripts/bootstrap.sh

$(BUILD)/build.ninja: | bootstrap
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# An existing build folder follows a change of WERROR.
define follow_werror
	@grep -qx 'NIMBAL_WERROR:BOOL=$(WERROR)' $(1)/CMakeCache.txt || cmake -S . -B $(1) -DNIMBAL_WERROR=$(WERROR) >/dev/null
endef

configure: bootstrap $(BUILD)/build.ninja
	$(call follow_werror,$(BUILD))

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./$(BUILD)/bin/nimbal demo

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja: | bootstrap
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DNIMBAL_SANITIZE=ON >/dev/null

test-asan: bootstrap $(ASAN_BUILD)/build.ninja
	$(call follow_werror,$(ASAN_BUILD))
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

$(TSAN_BUILD)/build.ninja: | bootstrap
	@cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBAL_TSAN=ON >/dev/null

test-tsan: bootstrap $(TSAN_BUILD)/build.ninja
	$(call follow_werror,$(TSAN_BUILD))
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target library_tests
	@TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./$(TSAN_BUILD)/bin/library_tests --gtest_filter='$(TSAN_FILTER)'

bench: bootstrap
	@cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DNIMBAL_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)

# Installs clang and its libFuzzer runtime when missing.
fuzz:
	@bash scripts/bootstrap.sh fuzz
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIMBAL_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS)

format:
	@bash scripts/bootstrap.sh format
	@bash scripts/format.sh

# make install PREFIX=/opt/nimbal
PREFIX ?= /usr/local
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) build-bench build-fuzz
