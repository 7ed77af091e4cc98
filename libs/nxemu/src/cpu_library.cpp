// The emulated CPU's library, loaded when a console binary runs and not before: linked in, its
// relocations alone kept 5 MiB resident in every run of the PC build, which never uses it.
// The operations the emulator calls are defined here and forward to the library's own.
#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nxemu/console_binary.hpp"

namespace nxemu {

namespace {

// Loads Unicorn with dlopen on first use and keeps a table of pointers to its functions. The
// extern "C" functions at the end carry Unicorn's own names, so the emulator's ordinary calls
// reach them; each gets the table from loaded() and passes its arguments on. library() makes the
// single attempt to load, and its outcome stays for the rest of the process. loadCpuLibrary()
// reports a failure to its caller, while a forwarded call without the library aborts.
struct CpuLibrary {
    // Null means the library is unusable, whether it could not be opened or lacked a function;
    // error then holds the reason.
    void* handle = nullptr;
    std::string error;

    // The types come from Unicorn's header, so a forwarder that disagrees with a declaration fails
    // to compile. decltype does not evaluate its operand, so nothing is called or linked by it.
    decltype(&::uc_open) open = nullptr;
    decltype(&::uc_close) close = nullptr;
    decltype(&::uc_ctl) ctl = nullptr;
    decltype(&::uc_strerror) strerror = nullptr;
    decltype(&::uc_reg_write) regWrite = nullptr;
    decltype(&::uc_reg_read) regRead = nullptr;
    decltype(&::uc_mem_read) memRead = nullptr;
    decltype(&::uc_emu_start) emuStart = nullptr;
    decltype(&::uc_emu_stop) emuStop = nullptr;
    decltype(&::uc_hook_add) hookAdd = nullptr;
    decltype(&::uc_mem_map_ptr) memMapPtr = nullptr;
    decltype(&::uc_mem_unmap) memUnmap = nullptr;
    decltype(&::uc_mem_protect) memProtect = nullptr;
    decltype(&::uc_context_alloc) contextAlloc = nullptr;
    decltype(&::uc_context_save) contextSave = nullptr;
    decltype(&::uc_context_restore) contextRestore = nullptr;
    decltype(&::uc_context_free) contextFree = nullptr;

    template <typename F>
    bool find(F& into, const char* name) {
        // Looked up through the handle, because this program defines the same names itself: a
        // global search could find the forwarder, which would then call itself.
        into = reinterpret_cast<F>(dlsym(handle, name));
        if (into == nullptr) error = std::string(NXEMU_CPU_LIBRARY " has no ") + name;
        return into != nullptr;
    }

    void load() {
        // RTLD_NOW resolves the library's own symbols here, so a missing dependency shows as a
        // load error and not in the middle of a run.
        handle = dlopen(NXEMU_CPU_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            // dlerror() may return null, and building a std::string from null is undefined, hence
            // the fallback to the library's name.
            const char* why = dlerror();
            error = std::string("cannot load the emulated CPU's library: ") + (why != nullptr ? why : NXEMU_CPU_LIBRARY) +
                    " (Debian's libunicorn2; tools/setup installs it)";
            return;
        }
        // The chain stops at the first name not found, so error names that one.
        const bool all = find(open, "uc_open") && find(close, "uc_close") && find(ctl, "uc_ctl") &&
                         find(strerror, "uc_strerror") && find(regWrite, "uc_reg_write") &&
                         find(regRead, "uc_reg_read") && find(memRead, "uc_mem_read") &&
                         find(emuStart, "uc_emu_start") && find(emuStop, "uc_emu_stop") &&
                         find(hookAdd, "uc_hook_add") && find(memMapPtr, "uc_mem_map_ptr") &&
                         find(memUnmap, "uc_mem_unmap") && find(memProtect, "uc_mem_protect") &&
                         find(contextAlloc, "uc_context_alloc") && find(contextSave, "uc_context_save") &&
                         find(contextRestore, "uc_context_restore") && find(contextFree, "uc_context_free");
        if (!all) {
            dlclose(handle);
            // Pointers found before the failure now point into a closed library; the null handle
            // is what keeps loaded() from handing them out.
            handle = nullptr;
        }
    }
};

CpuLibrary& library() {
    // A function-local static is initialised once even when several threads arrive together. A
    // failed load is therefore not tried again.
    static CpuLibrary lib = [] {
        CpuLibrary opened;
        opened.load();
        // CpuLibrary has no destructor that closes the handle, so returning it by value is
        // harmless and the library stays open until the process ends.
        return opened;
    }();
    return lib;
}

/** The library, loaded: an operation called without it is a fault of the emulator's own. */
CpuLibrary& loaded() {
    CpuLibrary& lib = library();
    if (lib.handle == nullptr) {
        std::fprintf(stderr, "nxemu: %s\n", lib.error.c_str());
        std::abort();
    }
    return lib;
}

}  // namespace

// Called before the first Unicorn operation, this lets a missing library be reported instead of
// aborting. The text is written only on failure, and error may be null.
bool loadCpuLibrary(std::string* error) {
    const CpuLibrary& lib = library();
    if (lib.handle == nullptr && error != nullptr) *error = lib.error;
    return lib.handle != nullptr;
}

}  // namespace nxemu

using nxemu::loaded;

extern "C" {

uc_err uc_open(uc_arch arch, uc_mode mode, uc_engine** uc) { return loaded().open(arch, mode, uc); }
uc_err uc_close(uc_engine* uc) { return loaded().close(uc); }

// The controls the emulator writes take one integer argument (the CPU model).
uc_err uc_ctl(uc_engine* uc, uc_control_type control, ...) {
    // A variadic function cannot hand on its "..." as it is, so the argument is read as an int and
    // passed explicitly. A control that takes a pointer, several arguments or none would need its
    // own handling here.
    va_list args;
    va_start(args, control);
    const int value = va_arg(args, int);
    va_end(args);
    return loaded().ctl(uc, control, value);
}

// This needs the library too, so it cannot describe a failure to load it; that text is in
// CpuLibrary::error.
const char* uc_strerror(uc_err code) { return loaded().strerror(code); }
uc_err uc_reg_write(uc_engine* uc, int regid, const void* value) { return loaded().regWrite(uc, regid, value); }
uc_err uc_reg_read(uc_engine* uc, int regid, void* value) { return loaded().regRead(uc, regid, value); }
uc_err uc_mem_read(uc_engine* uc, uint64_t address, void* bytes, size_t size) {
    return loaded().memRead(uc, address, bytes, size);
}
uc_err uc_emu_start(uc_engine* uc, uint64_t begin, uint64_t until, uint64_t timeout, size_t count) {
    return loaded().emuStart(uc, begin, until, timeout, count);
}
uc_err uc_emu_stop(uc_engine* uc) { return loaded().emuStop(uc); }

// The hooks the emulator adds take no argument after the range (instruction hooks would).
uc_err uc_hook_add(uc_engine* uc, uc_hook* hh, int type, void* callback, void* user_data, uint64_t begin,
                   uint64_t end, ...) {
    // The emulator passes begin 1 and end 0, which Unicorn takes as every address because begin is
    // above end.
    return loaded().hookAdd(uc, hh, type, callback, user_data, begin, end);
}

uc_err uc_mem_map_ptr(uc_engine* uc, uint64_t address, size_t size, uint32_t perms, void* ptr) {
    // Unicorn works directly on the memory at ptr and does not copy it, so that memory must
    // outlive the mapping.
    return loaded().memMapPtr(uc, address, size, perms, ptr);
}
uc_err uc_mem_unmap(uc_engine* uc, uint64_t address, size_t size) { return loaded().memUnmap(uc, address, size); }
uc_err uc_mem_protect(uc_engine* uc, uint64_t address, size_t size, uint32_t perms) {
    return loaded().memProtect(uc, address, size, perms);
}
uc_err uc_context_alloc(uc_engine* uc, uc_context** context) { return loaded().contextAlloc(uc, context); }
uc_err uc_context_save(uc_engine* uc, uc_context* context) { return loaded().contextSave(uc, context); }
uc_err uc_context_restore(uc_engine* uc, uc_context* context) { return loaded().contextRestore(uc, context); }
uc_err uc_context_free(uc_context* context) { return loaded().contextFree(context); }

}  // extern "C"
