# Tolva: the workstation and its plug-ins.
#   make deps    install the Debian packages the build, run and tests need
#   make build   build everything (workstation, plug-ins, tests)
#   make run     build and start the workstation
#   make test    build and run every test (make test L=engine runs one label)
#   make sanitize  build the instruments' libraries and the render code (graph, worker
#                pool, renderer, render job) with their tests under ThreadSanitizer
#                (SANITIZER=address: AddressSanitizer) in a tree of their own, run them once
#   make clang-plugins  build the plug-ins' tests with clang in a tree of their own, run them once
#   make clean   remove the build tree

BUILD_DIR ?= build
# One compile job per core, but no more than one per 2 GB of memory: JUCE's
# larger modules need that much each.
JOBS ?= $(shell awk -v cores=$$(nproc) '/MemTotal/ { j = int($$2 / 2097152); if (j < 1) j = 1; print (j < cores ? j : cores) }' /proc/meminfo)
L ?=

export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: deps configure build run test sanitize clang-plugins clean

deps:
	@tools/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	    cmake -S . -B $(BUILD_DIR) -G Ninja; \
	fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	    echo "There is no display to open the workstation's window on."; \
	    echo "Run it on a desktop, or headless with: xvfb-run make run"; \
	    exit 1; \
	fi
	$(BUILD_DIR)/bin/TolvaDAW

test: build
	@ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure $(if $(L),-L $(L)) \
	    || { status=$$?; tools/test-digest.sh $(BUILD_DIR); exit $$status; }

# The instruments' libraries and the render code with their tests under a
# sanitizer. Everything in the tree, JUCE's static library too, is compiled with
# it: a sanitizer judges an access by what it saw of every other, and JUCE's
# locks and threads are ours'. The tool that makes the sample libraries (and the
# pads' built-in kit from them) runs under it as well, and the tests that play
# those libraries then run. The render code is the graph and its worker pool
# (renders and playback on helper threads), the renderer and freezing, and the
# render job on Sessions (make sanitize SANITIZE_LABELS='^render$$' runs a part).
# Reports fail the test that made them; the suppressions file holds the reports
# below our code (JUCE and the system libraries it calls) that are proven
# harmless, each with its reason, and nothing of ours.
SANITIZER ?= thread
SANITIZE_DIR ?= build-$(if $(filter address,$(SANITIZER)),asan,tsan)
SANITIZE_TARGETS := pads_builtin_kit tool_instrument_tests builtin_instrument_library_tests \
    builtin_orchestra_tests builtin_keys_tests builtin_drums_tests builtin_drums_routing_tests \
    builtin_guitars_tests builtin_guitars_plugin_tests builtin_pads_tests builtin_synth_tests builtin_sampler_tests \
    engine_graph_tests engine_freeze_tests render_tests
SANITIZE_LABELS ?= ^(instruments|engine_graph|engine_freeze|render)$$
SANITIZE_FLAG := -fsanitize=$(SANITIZER)
SANITIZE_ENV := TSAN_OPTIONS="suppressions=$(CURDIR)/tools/sanitizers/tsan.supp halt_on_error=0 history_size=4" \
    ASAN_OPTIONS="detect_leaks=0 strict_init_order=1"

sanitize: deps
	@if [ ! -f $(SANITIZE_DIR)/build.ninja ]; then \
	    cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	        -DCMAKE_C_FLAGS="$(SANITIZE_FLAG)" -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAG)" \
	        -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAG)" -DCMAKE_SHARED_LINKER_FLAGS="$(SANITIZE_FLAG)" \
	        -DCMAKE_MODULE_LINKER_FLAGS="$(SANITIZE_FLAG)"; \
	fi
	cmake --build $(SANITIZE_DIR) -j $(JOBS) --target $(SANITIZE_TARGETS)
	$(SANITIZE_ENV) ctest --test-dir $(SANITIZE_DIR) -j $(JOBS) --output-on-failure -L '$(SANITIZE_LABELS)' -LE '^ui$$'

# The plug-ins' tests built by clang (JUCE too) in a tree of their own and run
# once: their vector code is where the two compilers differ most (clang took a
# read of Notaro's detector for an aligned one where g++ did not). Not part of
# `make test`, whose cold run it would lengthen by a second JUCE; the fuzzers
# and notaro_detector_clang_tests are the clang builds `make test` has. The
# plug-ins whose vector code is written for GCC alone (Brukel's and Halvex's
# register constraints, Ostrel's true-peak vectors) are not among them, nor
# the tests that load every bundle.
CLANG_DIR ?= build-clang
CLANG_TARGETS := partitioned_convolver_tests ambiro_tests ambiro_analysis_tests ambiro_shaping_tests \
    ambiro_convolver_tests ambiro_decay_tests corvane_tests kelvor_tests meldrin_tests notaro_tests \
    patrel_tests quenra_tests sarolin_tests tonvar_sound_tests

clang-plugins: deps
	@if [ ! -f $(CLANG_DIR)/build.ninja ]; then \
	    cmake -S . -B $(CLANG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++; \
	fi
	cmake --build $(CLANG_DIR) -j $(JOBS) --target $(CLANG_TARGETS)
	@failed=""; for t in $(CLANG_TARGETS); do \
	    echo "== $$t (clang)"; $(CLANG_DIR)/tests/$$t --gtest_brief=1 || failed="$$failed $$t"; \
	done; \
	if [ -n "$$failed" ]; then echo "Failed under clang:$$failed"; exit 1; fi

clean:
	rm -rf $(BUILD_DIR)
