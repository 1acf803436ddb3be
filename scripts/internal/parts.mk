# The parts of scripts/test.sh, for make to run side by side:
#
#   make -f scripts/internal/parts.mk -k -j JOBS full|quick|PART...
#   make -f scripts/internal/parts.mk parts-full|parts-quick
#                                     (their names, in order)
#
# The parts, their order and their tiers come from the table of parts
# (parts.txt beside this file): a part waits only for the parts its "after"
# field names, whose builds it uses; everything else runs at once, as many
# at a time as make's -j allows. Each part is
# scripts/internal/test_part.sh PART (its output in logs/PART.log). Parts
# that must not run side by side share no folder: each builds in its own,
# cached tools are built under a lock (scripts/internal/common.sh's
# lock_folder), and the tests under Wine, which share one Wine server, run
# one after another in one part.

table := $(dir $(lastword $(MAKEFILE_LIST)))parts.txt
# The table's lines, "-" for an empty field, each field trimmed.
fields = $(shell awk -F'|' '/^[[:space:]]*(\#|$$)/ { next } { for (i = 1; i <= NF; i++) gsub(/^[[:space:]]+|[[:space:]]+$$/, "", $$i); $(1) }' $(table))

FULL := $(call fields,print $$1)
QUICK := $(call fields,if ($$6 == "quick") print $$1)

.PHONY: full quick parts-full parts-quick $(FULL)

full: $(FULL)
quick: $(QUICK)

parts-full:
	@echo $(FULL)
parts-quick:
	@echo $(QUICK)

# What each part builds on: PART: AFTER..., from the "after" field.
comma := ,
$(foreach rule,$(call fields,if ($$2 != "-") print $$1 ":" $$2),$(eval $(subst $(comma), ,$(rule))))

$(FULL):
	@scripts/internal/test_part.sh $@
