# The commands a newcomer needs: build, run under Wine, test and package Quarvent.
#
# make exe   builds build/windows/Quarvent.exe
# make run   builds it and starts it under Wine, in a private prefix under build/
# make test  builds everything and runs every test
# make dist  the download package;  make bench  start-up and memory against minimal programs
# make signed-dist SIGN_CERT=cert.pem SIGN_KEY=key.pem [SIGN_PASSWORD_FILE=file] [SIGN_TIMESTAMP=url]
#            the package with the executable signed (Authenticode, SHA-256)
BUILD := build
EXE := $(BUILD)/windows/Quarvent.exe
# Each stage of make test keeps its output here, so that the end can sum it up.
LOGS := $(abspath $(BUILD)/logs)
# A stage that fails fails the pipe it is in, also when its output goes to a log.
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c
# make e2e ONLY="name ...": only the scenarios named.
ONLY ?=
PREFIX := $(abspath $(BUILD)/wine-prefix)
# The locale make run starts Wine in, which gives its ANSI code page: zh_CN.UTF-8
# is 936; en_US.UTF-8 (1252) shows the program as on an English Windows.
WINE_LOCALE ?= zh_CN.UTF-8

.PHONY: windows-build exe run test stand-in-check host-tests contract e2e release-test dist signed-dist bench clean

# The Windows build, configured once; each target below builds what it needs of it.
windows-build:
	@tools/install-deps build
	cmake -S . -B $(BUILD)/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release

exe: windows-build
	cmake --build $(BUILD)/windows --target Quarvent

run: exe
	@tools/install-deps wine
	@if [ -z "$$DISPLAY" ]; then \
	    echo "No display: run it as 'xvfb-run -a -s \"-screen 0 1024x768x24\" make run', or from a desktop session."; \
	    exit 1; fi
	@[ -f $(PREFIX)/system.reg ] || { echo "Preparing a Windows 7-like Wine prefix in $(PREFIX) (once, about 10 s)"; \
	    tools/prepare-prefix $(PREFIX) win32; }
	WINEPREFIX=$(PREFIX) WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
	    LANG=$(WINE_LOCALE) LC_ALL=$(WINE_LOCALE) \
	    wine $(EXE); code=$$?; case $$code in \
	    0) echo "Quarvent ended with exit code 0: it installed or restored, and offered the page or the preview." ;; \
	    1) echo "Quarvent ended with exit code 1: it said it could not change the logon screen (or refused this Windows)," \
	            "or it was ended from outside, as wineserver -k does." ;; \
	    *) echo "Quarvent ended with exit code $$code: it did not end by itself (Wine could not start it, or it was killed)." ;; \
	    esac

# The host tests' stand-in, held against the mingw-w64 headers: it builds only
# while every value and record it declares is Windows' own.
stand-in-check: windows-build
	cmake --build $(BUILD)/windows --target stand_in_check

host-tests: stand-in-check
	@tools/install-deps host
	cmake -S . -B $(BUILD)/host -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(BUILD)/host -j4
	@mkdir -p $(LOGS)
	cd $(BUILD)/host && ctest --output-on-failure | tee $(LOGS)/host-tests.log

# The rules of Win32 the program counts on, held to a real Win32: the contract
# suite, built for Windows, under Wine in a 32- and a 64-bit prefix (the host tests
# run the same suite on the stand-in).
contract: windows-build
	@tools/install-deps wine
	cmake --build $(BUILD)/windows --target contract
	@mkdir -p $(LOGS)
	python3 tests/contract/run_under_wine.py $(BUILD)/windows/contract/contract.exe | tee $(LOGS)/contract.log

# The real executable under Wine, every dialog answered and read back.
e2e: exe
	@tools/install-deps wine
	cmake --build $(BUILD)/windows --target driver planted
	@mkdir -p $(LOGS)
	python3 tests/e2e/run_scenarios.py $(EXE) $(BUILD)/windows/e2e/driver.exe $(if $(ONLY),--only $(ONLY)) \
	    | tee $(LOGS)/e2e.log

# Two builds in two folders give the same executable and package; the executable
# is read with Debian's python3-pefile, in Debian's own interpreter; a build signed
# with a throwaway certificate is verified and started under Wine.
release-test:
	@tools/install-deps build release signing wine
	@mkdir -p $(LOGS)
	/usr/bin/python3 tests/release_test.py | tee $(LOGS)/release.log

# Every stage, then one line of each.
test: exe host-tests contract e2e release-test
	@echo
	@echo "make test, stage by stage:"
	@echo "  host tests (with the contract suite on the stand-in): $$(grep -a 'tests passed' $(LOGS)/host-tests.log)"
	@echo "  $$(grep -a '^contract under Wine' $(LOGS)/contract.log)"
	@echo "  $$(grep -a '^e2e:' $(LOGS)/e2e.log) (scenarios under Wine)"
	@echo "  $$(grep -a '^release:' $(LOGS)/release.log) (two builds, the executable read back, signed and verified)"

# The download package: build/dist/Quarvent-VERSION.zip
dist: exe
	@tools/install-deps release
	tools/make-dist $(EXE) $(BUILD)/dist

# The download package with the executable signed, for a maintainer with a
# code-signing certificate: build/signed-dist/Quarvent-VERSION.zip. The certificate,
# the key and its password are read from the files named, outside the repository.
signed-dist: exe
	@tools/install-deps release signing
	@if [ -z "$(SIGN_CERT)" ] || [ -z "$(SIGN_KEY)" ]; then \
	    echo "make signed-dist SIGN_CERT=cert.pem SIGN_KEY=key.pem [SIGN_PASSWORD_FILE=file] [SIGN_TIMESTAMP=url]"; \
	    exit 2; fi
	tools/sign-exe $(EXE) $(BUILD)/signed/Quarvent.exe --cert "$(SIGN_CERT)" --key "$(SIGN_KEY)" \
	    $(if $(SIGN_PASSWORD_FILE),--password-file "$(SIGN_PASSWORD_FILE)") \
	    $(if $(SIGN_TIMESTAMP),--timestamp "$(SIGN_TIMESTAMP)")
	tools/make-dist $(BUILD)/signed/Quarvent.exe $(BUILD)/signed-dist

# Start-up time, memory and size against a minimal program, with and without
# Quarvent's manifest; figures, not a test.
bench: exe
	@tools/install-deps wine
	cmake --build $(BUILD)/windows --target minimal minimal_manifest bench_watch
	python3 tools/bench.py $(EXE) $(BUILD)/windows/bench/minimal.exe $(BUILD)/windows/bench/minimal_manifest.exe \
	    $(BUILD)/windows/bench/bench_watch.exe

clean:
	rm -rf $(BUILD)
