# Front door of the project. `make run` starts the program, `make test` builds and runs every test.
BUILD      ?= build
FUZZ_BUILD ?= build-fuzz
SANITIZE_BUILD ?= build-sanitize
FUZZ_SECONDS ?= 30
# clang 19: the first Debian clang whose C++23 mode offers libstdc++ 12's <expected>.
FUZZ_CC    ?= clang-19
FUZZ_CXX   ?= clang++-19
JOBS       ?= $(shell nproc)
SANITIZE_ASAN_OPTIONS  ?= detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:abort_on_error=0
SANITIZE_UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
SANITIZE_CTEST_ARGS    ?=
WERROR     := $(if $(CI),ON,OFF)

.PHONY: all bootstrap configure build test fuzz sanitize bench run clean

all: build

bootstrap:
	@BUILD_DIR=$(abspath $(BUILD)) scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory fuzz

# libFuzzer over the JSON reader (clang, address and undefined-behaviour sanitizers).
fuzz: bootstrap
	@[ -f engine-core/tests/json_reader_fuzz.cpp ] || exit 0; \
	CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZELK_FUZZ=ON -DZELK_WERROR=$(WERROR) >/dev/null && \
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target json_reader_fuzz && \
	mkdir -p $(FUZZ_BUILD)/corpus/json_reader && \
	$(FUZZ_BUILD)/engine-core/json_reader_fuzz -max_total_time=$(FUZZ_SECONDS) -print_final_stats=0 \
	  -close_fd_mask=1 $(FUZZ_BUILD)/corpus/json_reader engine-core/tests/corpus 2>$(FUZZ_BUILD)/fuzz.log \
	  || { tail -n 60 $(FUZZ_BUILD)/fuzz.log; exit 1; }; \
	grep -E '^(#[0-9]+.*DONE|Done)' $(FUZZ_BUILD)/fuzz.log | tail -n 1 || true

# Every suite (e2e included) on a build of its own under AddressSanitizer and UndefinedBehaviorSanitizer: a memory
# fault or undefined behaviour fails the test it happens in, and so does a leak in a test program. Not part of
# `make test`; docs/sanitizers.md says how to use it.
sanitize:
	@BUILD_DIR=$(abspath $(SANITIZE_BUILD)) scripts/bootstrap
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_SANITIZE=ON \
	  -DZELK_WERROR=$(WERROR) >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@ASAN_OPTIONS=$(SANITIZE_ASAN_OPTIONS) UBSAN_OPTIONS=$(SANITIZE_UBSAN_OPTIONS) \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) $(SANITIZE_CTEST_ARGS)

bench: build
	@bench/run $(BUILD)

run: build
	@if [ -x $(BUILD)/app-morvek/morvek ]; then $(BUILD)/app-morvek/morvek; \
	else echo "The desktop program is not built yet. The console tool: $(BUILD)/cli/learn <command> ..."; fi

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(SANITIZE_BUILD)
