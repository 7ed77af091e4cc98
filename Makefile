#---------------------------------------------------------------------------------
# The console build: velkor.ovl, the overlay the overlay loader starts, built with
# devkitPro's devkitA64 and libnx. (The host program builds with CMake.)
#
#   make          velkor.ovl; on the SD card it goes to /switch/.overlays/velkor.ovl
#   make dist     that tree in dist/sdcard/, and dist/velkor-VERSION.zip when zip is there
#   make clean    removes build/console, velkor.ovl and dist/
#
# make checks velkor.ovl and velkor.elf after packaging them (tools/console-check --binary).
#
# tools/console-check runs this recipe on every test run (make -n against the real
# switch_rules); its sources and flags must stay those of tools/console/console_build.py.
#---------------------------------------------------------------------------------
.SUFFIXES:

ifeq ($(strip $(DEVKITPRO)),)
$(error DEVKITPRO is not set: export DEVKITPRO=<path to>/devkitpro)
endif

# This Makefile's directory, taken before anything else is included. Relative paths given
# to it (BUILD, DIST, JSON_INCLUDE, STB_INCLUDE) are under it, also when make runs elsewhere.
TOPDIR := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))
in_tree = $(if $(filter /%,$(1)),$(abspath $(1)),$(abspath $(TOPDIR)/$(1)))

include $(DEVKITPRO)/libnx/switch_rules

#---------------------------------------------------------------------------------
# TARGET    the name of the output
# BUILD     objects and generated files (may be outside the tree; build/ beside it holds
#           the host's CMake builds)
# SOURCES   the console code: the application and the framework, nothing else (no host
#           stand-in, no host front end, no tests)
# INCLUDES  their headers
# DIST      where make dist lays out the card
# tools/console/console_build.py reads SOURCES and INCLUDES from here: one line each.
#---------------------------------------------------------------------------------
TARGET   := velkor
BUILD    := build/console
SOURCES  := source libs/liborvo/source
INCLUDES := include libs/liborvo/include
DIST     := dist

# The header-only libraries, the same for every CPU (Debian: nlohmann-json3-dev, libstb-dev).
# JSON_INCLUDE is the directory holding nlohmann/; only that subdirectory reaches the include
# path, through a link in the build directory, since the host's /usr/include beside it holds a
# C library that is not the console's. STB_INCLUDE holds stb_truetype.h.
JSON_INCLUDE ?= /usr/include
STB_INCLUDE  ?= /usr/include/stb
JSON_DIR := $(call in_tree,$(JSON_INCLUDE))
STB_DIR  := $(call in_tree,$(STB_INCLUDE))

# The project's version has one home: the project() line of CMakeLists.txt.
# (The "." stands for its opening parenthesis, which would end make's $(shell ...) early.)
VERSION := $(shell sed -n 's/^project. *velkor  *VERSION  *\([0-9][0-9.]*\).*/\1/p' $(TOPDIR)/CMakeLists.txt)
ifeq ($(strip $(VERSION)),)
$(error no version in the project() line of $(TOPDIR)/CMakeLists.txt)
endif

APP_TITLE   := Velkor
APP_AUTHOR  := Velkor developers
APP_VERSION := $(VERSION)

#---------------------------------------------------------------------------------
# The flags are tools/console-check's (console_build.py: ARCH_FLAGS, COMMON_FLAGS, CXX_FLAGS),
# less what only the check takes (-Werror, clang's -ferror-limit=0) and with -mtp=soft, which
# clang lacks for this CPU.
#---------------------------------------------------------------------------------
ARCH     := -march=armv8-a+crc+crypto -mtune=cortex-a57 -mtp=soft -fPIE

CFLAGS   := -g -O2 -ffunction-sections -mno-outline-atomics \
            -Wall -Wextra -Wshadow -Wpedantic -Wno-missing-field-initializers $(ARCH) $(DEFINES)
CFLAGS   += $(INCLUDE) -D__SWITCH__
CXXFLAGS := $(CFLAGS) -std=gnu++20 -fno-rtti -fno-exceptions -Wnon-virtual-dtor
ASFLAGS  := -g $(ARCH)
LDFLAGS   = -specs=$(DEVKITPRO)/libnx/switch.specs -g $(ARCH) -Wl,-Map,$(notdir $*.map)

LIBS     := -lnx
LIBDIRS  := $(PORTLIBS) $(LIBNX)

# The code is C++: the C++ driver links it.
LD       := $(CXX)

#---------------------------------------------------------------------------------
# The build directory tells the two passes apart: the outer one runs anywhere else and
# recurses into it. Comparing real paths keeps a symlinked tree from recursing forever.
#---------------------------------------------------------------------------------
BUILD_DIR := $(call in_tree,$(BUILD))
DIST_DIR  := $(call in_tree,$(DIST))

# make clean removes both: neither may be or hold the tree or its code.
KEEP_DIRS := $(TOPDIR) $(addprefix $(TOPDIR)/,$(SOURCES) $(INCLUDES))
$(foreach d,BUILD DIST,$(if $(filter $(patsubst %/,%,$($(d)_DIR)) $(patsubst %/,%,$($(d)_DIR))/%,$(KEEP_DIRS)),\
  $(error $(d) ($($(d))) must be a directory of its own, not the tree, its code or a directory above them)))

ifneq ($(realpath $(CURDIR)),$(realpath $(BUILD_DIR)))
#---------------------------------------------------------------------------------
# Outer pass
#---------------------------------------------------------------------------------
export TOPDIR
export OUTPUT  := $(TOPDIR)/$(TARGET)
export VPATH   := $(foreach dir,$(SOURCES),$(TOPDIR)/$(dir))
export DEPSDIR := $(BUILD_DIR)

CFILES   := $(foreach dir,$(SOURCES),$(notdir $(wildcard $(TOPDIR)/$(dir)/*.c)))
CPPFILES := $(foreach dir,$(SOURCES),$(notdir $(wildcard $(TOPDIR)/$(dir)/*.cpp)))
SFILES   := $(foreach dir,$(SOURCES),$(notdir $(wildcard $(TOPDIR)/$(dir)/*.s)))

# Objects land side by side in the build directory: two sources of one name would share one.
SOURCE_OBJECTS := $(CPPFILES:.cpp=.o) $(CFILES:.c=.o) $(SFILES:.s=.o)
ifneq ($(words $(sort $(SOURCE_OBJECTS))),$(words $(SOURCE_OBJECTS)))
$(error two console sources share a name: $(sort $(CPPFILES) $(CFILES) $(SFILES)))
endif
export OFILES := $(SOURCE_OBJECTS) version.o

export INCLUDE := $(foreach dir,$(INCLUDES),-I$(TOPDIR)/$(dir)) \
                  $(foreach dir,$(LIBDIRS),-I$(dir)/include) \
                  -isystem $(STB_DIR) -isystem $(BUILD_DIR)/deps
export LIBPATHS := $(foreach dir,$(LIBDIRS),-L$(dir)/lib)

.PHONY: all $(BUILD) dist clean

all: $(BUILD)

# One line, so that make -n too creates the directory it then runs in.
$(BUILD):
	@mkdir -p $(BUILD_DIR) && $(MAKE) --no-print-directory -C $(BUILD_DIR) -f $(TOPDIR)/Makefile

dist: $(BUILD)
	@rm -rf $(DIST_DIR)
	@mkdir -p $(DIST_DIR)/sdcard/switch/.overlays
	@cp $(OUTPUT).ovl $(DIST_DIR)/sdcard/switch/.overlays/$(TARGET).ovl
	@if command -v zip >/dev/null 2>&1; then \
	  cd $(DIST_DIR)/sdcard && zip -qr $(DIST_DIR)/$(TARGET)-$(APP_VERSION).zip switch && \
	  echo built ... $(TARGET)-$(APP_VERSION).zip; \
	else echo "zip not found: the card's tree is in $(DIST_DIR)/sdcard"; fi

clean:
	@echo clean ...
	@rm -rf $(BUILD_DIR) $(OUTPUT).ovl $(DIST_DIR)

else
#---------------------------------------------------------------------------------
# Inner pass, in the build directory
#---------------------------------------------------------------------------------
DEPENDS := $(OFILES:.o=.d)
NROFLAGS := --nacp=$(TARGET).nacp

.PHONY: all

all: $(OUTPUT).ovl

# velkor.ovl, once packaged, is checked with velkor.elf (tools/console-check --binary) where the check
# can run: with the project's tools beside this Makefile and python3 with pyelftools. A faulty one is
# removed, so that the next make makes and checks it again.
CONSOLE_CHECK := $(TOPDIR)/tools/console-check

$(OUTPUT).ovl: $(TARGET).elf $(TARGET).nacp
	@elf2nro $< $@ $(NROFLAGS)
	@echo built ... $(notdir $@)
	@if [ -x $(CONSOLE_CHECK) ] && command -v python3 >/dev/null 2>&1; then \
	  $(CONSOLE_CHECK) --binary $(TOPDIR) --elf $(CURDIR)/$(TARGET).elf --optional || \
	    { rm -f $@; echo "$(notdir $@) removed: the check found it faulty" >&2; exit 1; }; \
	else echo "the check of $(notdir $@) skipped: it needs $(CONSOLE_CHECK) and python3"; fi

$(TARGET).elf: $(OFILES)

$(OFILES): | deps/nlohmann

deps/nlohmann:
	@[ -f $(JSON_DIR)/nlohmann/json.hpp ] || { echo "$(JSON_DIR)/nlohmann/json.hpp not found: install nlohmann-json3-dev or set JSON_INCLUDE" >&2; exit 1; }
	@[ -f $(STB_DIR)/stb_truetype.h ] || { echo "$(STB_DIR)/stb_truetype.h not found: install libstb-dev or set STB_INCLUDE" >&2; exit 1; }
	@mkdir -p deps && ln -sfn $(JSON_DIR)/nlohmann $@

# VersionString, "v<version>-<revision>", as the host build writes it. Written at every build,
# but only changed (and so recompiled) when the version or the revision is.
version.cpp: FORCE
	@rev=$$(git -C $(TOPDIR) rev-parse --short=7 HEAD 2>/dev/null) || rev=; \
	printf '#include "version.hpp"\n\nconst char* const VersionString = "v$(APP_VERSION)-%s";\n' \
	  "$${rev:-unknown}" > $@.new; \
	if cmp -s $@.new $@; then rm -f $@.new; else mv -f $@.new $@; fi

FORCE:

-include $(DEPENDS)

endif
