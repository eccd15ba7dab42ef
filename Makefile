# make setup | build | run | test. Every target installs what is missing first.
BUILD_DIR ?= build
ARGS ?=
JOBS ?= $(shell nproc)

.PHONY: setup build run test clean

setup:
	@scripts/setup.sh

build: setup
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) scripts/build.sh

run: build
	./$(BUILD_DIR)/vardle $(ARGS)

test: setup
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) scripts/test.sh

clean:
	rm -rf $(BUILD_DIR)
