# The parts of scripts/test.sh, for make to run side by side:
#
#   make -f scripts/internal/parts.mk -k -j JOBS full|quick
#   make -f scripts/internal/parts.mk parts-full|parts-quick    (their names, in order)
#
# Each part is scripts/internal/test_part.sh PART (its output in logs/PART.log). A
# part waits only for the parts whose builds it uses; everything else runs
# at once, as many at a time as make's -j allows. Parts that must not run
# side by side share no folder: each builds in its own, cached tools are
# built under a lock (scripts/internal/common.sh's lock_folder), and the tests under
# Wine, which share one Wine server, run one after another in one part.
# Listed roughly longest first (the process tests, the tests under Wine,
# the release check), so that on a machine of few cores, where few parts
# run at a time, the long ones start early.

FULL := build process mongoc2-build mongoc2-process portable-x86_64 portable-x86_64-process \
	windows-build windows-tests release-check portable-aarch64 \
	production mongoc2-production portable-x86_64-production unit mongoc2-unit \
	fuzz asan release-clang tidy release-gcc install debian-go tidy-filter format old-driver
QUICK := build unit process

.PHONY: full quick parts-full parts-quick $(FULL)

full: $(FULL)
quick: $(QUICK)

parts-full:
	@echo $(FULL)
parts-quick:
	@echo $(QUICK)

# What each part builds on: the build it tests, or compares with.
unit process production: build
mongoc2-unit mongoc2-process mongoc2-production: mongoc2-build
windows-tests: windows-build
portable-x86_64-process portable-x86_64-production: portable-x86_64
# clang-tidy reads the clang 16 build's compilation database.
tidy: release-clang
# The release's x86_64 program must be the same bytes as the static build's.
release-check: portable-x86_64

$(FULL):
	@scripts/internal/test_part.sh $@
