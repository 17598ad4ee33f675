# The two commands for a fresh machine:
#   make demo   builds Qovana and starts it in a demo game directory it makes (./demo-game)
#   make test   builds Qovana and runs every test, also under ASan and UBSan
BUILD := build
SANITIZE_BUILD := build-sanitize
PREFIX ?= /usr/local

.PHONY: all deps test-deps build demo test install clean

all: build

deps:
	@tools/install-deps.sh

test-deps:
	@tools/install-deps.sh --test

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD)

demo: build
	tools/make-demo.sh demo-game
	@# qova ends with exit code 1 after Escape or a game: that is no failure of the demo.
	cd demo-game && PATH="$(CURDIR)/$(BUILD):$$PATH" qova; true

test: test-deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure -j2
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOVA_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j2

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) demo-game
