# Tolva: the workstation and its plug-ins.
#   make deps    install the Debian packages the build, run and tests need
#   make build   build everything (workstation, plug-ins, tests)
#   make run     build and start the workstation
#   make test    build and run every test (make test L=engine runs one label)
#   make clean   remove the build tree

BUILD_DIR ?= build
# One compile job per core, but no more than one per 2 GB of memory: JUCE's
# larger modules need that much each.
JOBS ?= $(shell awk -v cores=$$(nproc) '/MemTotal/ { j = int($$2 / 2097152); if (j < 1) j = 1; print (j < cores ? j : cores) }' /proc/meminfo)
L ?=

export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: deps configure build run test clean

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
	ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure $(if $(L),-L $(L))

clean:
	rm -rf $(BUILD_DIR)
