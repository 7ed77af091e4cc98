#include "nxserve/kernel_objects.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "nxhost/kernel.hpp"

namespace nxserve {

SharedMemory::SharedMemory(std::size_t size, Permission permission) : m_size(size), m_permission(permission) {
    // Anonymous pages: aligned as the guest's mapping needs, zeroed as the console hands them out.
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    m_mapped = (size + page - 1) / page * page;
    if (m_mapped == 0) m_mapped = page;
    void* bytes = ::mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bytes == MAP_FAILED) throw std::bad_alloc();
    m_bytes = static_cast<std::uint8_t*>(bytes);
}

SharedMemory::~SharedMemory() { ::munmap(m_bytes, m_mapped); }

ReadableEvent::~ReadableEvent() {
    if (m_owned) nxhost::Kernel::get().close(m_event);
}

}  // namespace nxserve
