# make setup | build | run | test | format. Every target but format installs what is missing first.
BUILD_DIR ?= build
ARGS ?=
JOBS ?= $(shell nproc)

.PHONY: setup build run test format clean

setup:
	@scripts/setup.sh

build: setup
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) scripts/build.sh

run: build
	./$(BUILD_DIR)/vardle $(ARGS)

test: setup
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) scripts/test.sh

# Rewrites the sources in place with .clang-format; make test checks them.
format:
	@scripts/format.sh

clean:
	rm -rf $(BUILD_DIR)
