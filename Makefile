# make setup | build | run | test | format. Every target but format installs what is missing first.
BUILD_DIR ?= build
ARGS ?=
JOBS ?= $(shell nproc)

.PHONY: setup build run test format clean install

setup:
	@scripts/setup.sh

build: setup
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) scripts/build.sh

# Builds only what the player needs; build and test build everything.
run: setup
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) TARGETS=vardle scripts/build.sh
	./$(BUILD_DIR)/vardle $(ARGS)

test: setup
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) scripts/test.sh

# PREFIX (default /usr/local) and DESTDIR as usual; refreshes the desktop's handler cache.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# Rewrites the sources in place with .clang-format; make test checks them.
format:
	@scripts/format.sh

clean:
	rm -rf $(BUILD_DIR)
