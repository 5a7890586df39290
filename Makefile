# Convenience front end to CMake; see README.md.
BUILD_DIR   ?= build
RELEASE_DIR ?= build-release
JOBS        ?= $(shell nproc)
EXAMPLES    := examples/hello.gba examples/broken_cmp.gba examples/packed.gba.gz examples/tiny.gba

.PHONY: all release demo test examples clean

all: release

release:
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

demo: release
	@echo "== veldram -p on the sample images (raw bytes: the frame is code page 437) =="
	@$(RELEASE_DIR)/veldram -p $(EXAMPLES)
	@if locale charmap 2>/dev/null | grep -qi '^utf-8$$'; then \
	  echo; echo "== the same listing converted from code page 437 to UTF-8 =="; \
	  $(RELEASE_DIR)/veldram -p $(EXAMPLES) | iconv -f CP437 -t UTF-8; \
	fi

test:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DVELDRAM_WERROR=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

examples:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(BUILD_DIR) --target make_examples -j $(JOBS)
	$(BUILD_DIR)/make_examples examples

clean:
	rm -rf $(BUILD_DIR) $(RELEASE_DIR)
