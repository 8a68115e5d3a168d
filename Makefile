# The commands a newcomer needs: build, run under Wine, test and package Quarvent.
#
# make exe   builds build/windows/Quarvent.exe
# make run [PICTURE=file.jpg]  builds it and runs it under Wine, in a private prefix
#            under build/; with no display, the whole job, each step answered (the
#            picture, or a sample made anew), screenshots in build/run/
# make stop  ends a make run of this checkout that hangs
# make test  builds everything and runs every test
#            (every target that builds or tests in parallel takes JOBS=N: that many
#            processes, as many as the machine has cores unless told)
# make histories [HISTORIES=N] [MINUTES=M] [SEED=S] [TALLY=yes]  random histories of one
#            machine on the stand-in, a minute unless told; SEED alone replays one;
#            TALLY=yes counts the failures of all, instead of stopping at five
# make mutants [ONLY=TEXT]  the mutation sweep of the store's decisions (tools/mutants.py)
# make fuzz [FUZZ_SECONDS=N]  the record's reader and the kept folder's names under libFuzzer
# make screenshots  the README's pictures, taken anew under Wine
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
# make e2e ONLY="name ...": only the scenarios named; make e2e-list: their names.
ONLY ?=
PREFIX := $(abspath $(BUILD)/wine-prefix)
# The locale make run starts Wine in, which gives its ANSI code page: zh_CN.UTF-8
# is 936; en_US.UTF-8 (1252) shows the program as on an English Windows.
WINE_LOCALE ?= zh_CN.UTF-8
# How many processes a build and the host tests run at once, and, when given, the
# e2e scenarios (which otherwise run as many as the machine has cores, 2 to 6).
JOBS ?= $(shell nproc)

.PHONY: windows-build exe run stop test stand-in-check host-tests histories mutants fuzz contract e2e e2e-list screenshots release-test dist signed-dist bench clean

# The Windows build, configured once; each target below builds what it needs of it.
# The toolchain is named only to a build folder that has none yet: CMake takes it at
# the first configure alone, and warns of it as unused at every later one.
windows-build:
	@tools/install-deps build
	@cmake -S . -B $(BUILD)/windows $(if $(wildcard $(BUILD)/windows/CMakeCache.txt),,-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake) -DCMAKE_BUILD_TYPE=Release >/dev/null

exe: windows-build
	@cmake --build $(BUILD)/windows --target Quarvent >/dev/null
	@echo "Built $(EXE)"

run: exe
	@tools/install-deps wine
	@cmake --build $(BUILD)/windows --target driver >/dev/null
	@[ -f $(PREFIX)/system.reg ] || { echo "Preparing a Windows 7-like Wine prefix in $(PREFIX) (once, about 10 s)"; \
	    tools/prepare-prefix $(PREFIX) win32; }
	@tools/run-quarvent $(EXE) $(BUILD)/windows/e2e/driver.exe $(PREFIX) $(WINE_LOCALE) "$(PICTURE)"

# Ends a make run of this checkout that hangs, by the process id it wrote, and the
# Wine processes of its prefix.
stop:
	@tools/stop-run $(abspath $(BUILD)/run/run.pid)

# The host tests' stand-in, held against the mingw-w64 headers: it builds only
# while every value and record it declares is Windows' own.
stand-in-check: windows-build
	cmake --build $(BUILD)/windows --target stand_in_check

host-tests: stand-in-check
	@tools/install-deps host
	cmake -S . -B $(BUILD)/host -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(BUILD)/host -j$(JOBS)
	@mkdir -p $(LOGS)
	cd $(BUILD)/host && ctest -j$(JOBS) --output-on-failure | tee $(LOGS)/host-tests.log

# Random histories of one machine, each step checked against the store's promises.
histories:
	@tools/install-deps host
	@cmake -S . -B $(BUILD)/host -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(BUILD)/host --target histories -j$(JOBS) >/dev/null
	$(BUILD)/host/histories $(if $(HISTORIES),--histories $(HISTORIES)) \
	    $(if $(MINUTES),--seconds $$(( $(MINUTES) * 60 ))) $(if $(SEED),--seed $(SEED)) \
	    $(if $(filter yes,$(TALLY)),--tally yes)

# The mutation sweep: each condition of every decision that removes, keeps or names a
# picture made wrong alone, in a scratch build, and held to the host tests and the
# histories; ONLY=TEXT sweeps the changes whose name or id holds it.
mutants:
	@tools/install-deps host
	JOBS=$(JOBS) python3 tools/mutants.py $(if $(ONLY),--only "$(ONLY)")

# The record's reader and the kept folder's names under libFuzzer, FUZZ_SECONDS
# each (60 unless told); make test runs them for a short while.
FUZZ_SECONDS ?= 60
fuzz:
	@mkdir -p $(LOGS)
	@tools/fuzz $(FUZZ_SECONDS) | tee $(LOGS)/fuzz.log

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
	cmake --build $(BUILD)/windows --target driver planted certutil fc
	@mkdir -p $(LOGS)
	python3 tests/e2e/run_scenarios.py $(EXE) $(BUILD)/windows/e2e/driver.exe $(if $(filter command line environment,$(origin JOBS)),--jobs $(JOBS)) $(if $(ONLY),--only $(ONLY)) \
	    | tee $(LOGS)/e2e.log
	@# A whole run takes the README's pictures from the build of the day, into build/screenshots.
	@$(if $(ONLY),true,mkdir -p $(BUILD)/screenshots && tools/update-screenshots $(BUILD)/e2e/shots $(BUILD)/screenshots >/dev/null)

e2e-list:
	@python3 tests/e2e/run_scenarios.py - - --list

# The README's pictures taken anew by the scenarios that show them, into docs/screenshots.
screenshots:
	@$(MAKE) --no-print-directory e2e ONLY="$$(tools/update-screenshots --scenarios)"
	@tools/update-screenshots $(BUILD)/e2e/shots docs/screenshots

# Two builds in two folders give the same executable and package; the executable
# is read with Debian's python3-pefile, in Debian's own interpreter; a build signed
# with a throwaway certificate is verified and started under Wine.
release-test:
	@tools/install-deps build release signing wine
	@mkdir -p $(LOGS)
	/usr/bin/python3 tests/release_test.py | tee $(LOGS)/release.log

# Every stage, each to its end, then one line of each: passed, failed or not run.
test:
	@tools/run-tests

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
# Quarvent's manifest, and one install of a large picture against plain copies and
# renames of the same files; figures, not a test.
bench: exe
	@tools/install-deps wine
	cmake --build $(BUILD)/windows --target minimal minimal_manifest bench_watch install_bench
	python3 tools/bench.py $(EXE) $(BUILD)/windows/bench/minimal.exe $(BUILD)/windows/bench/minimal_manifest.exe \
	    $(BUILD)/windows/bench/bench_watch.exe
	python3 tools/install-bench.py $(BUILD)/windows/bench/install_bench.exe

clean:
	rm -rf $(BUILD)
