// Handles: a slot in the low 15 bits, above it the serial number the slot was given, so a handle
// closed and its slot reused does not name the new object.
#include "handles.hpp"

#include "nxhost/kernel.hpp"
#include "nxserve/kernel_objects.hpp"

namespace nxemu {

namespace {
constexpr u32 SlotBits = 15;
constexpr u32 SerialMask = 0x7FFF;
}  // namespace

EventObject::EventObject(std::shared_ptr<nxserve::ReadableEvent> event)
    : kernel(event->kernelEvent()), served(std::move(event)) {}

EventObject::~EventObject() {
    if (served == nullptr) nxhost::Kernel::get().close(kernel);
}

std::optional<u32> HandleTable::add(HandleEntry entry) {
    size_t slot = 0;
    while (slot < m_slots.size() && m_slots[slot].serial != 0) slot++;
    if (slot == Capacity) return std::nullopt;
    if (slot == m_slots.size()) m_slots.emplace_back();
    const u32 serial = m_nextSerial;
    m_nextSerial = m_nextSerial == SerialMask ? 1 : m_nextSerial + 1;
    m_slots[slot] = Slot{serial, std::move(entry)};
    return (serial << SlotBits) | u32(slot);
}

HandleEntry* HandleTable::find(u32 handle) {
    const u32 slot = handle & ((1u << SlotBits) - 1);
    const u32 serial = (handle >> SlotBits) & SerialMask;
    if ((handle >> (2 * SlotBits)) != 0 || slot >= m_slots.size() || serial == 0 || m_slots[slot].serial != serial) {
        return nullptr;
    }
    return &m_slots[slot].entry;
}

HandleEntry* HandleTable::find(u32 handle, HandleKind kind) {
    HandleEntry* e = find(handle);
    return e != nullptr && e->kind == kind ? e : nullptr;
}

std::optional<HandleEntry> HandleTable::remove(u32 handle) {
    HandleEntry* e = find(handle);
    if (e == nullptr) return std::nullopt;
    HandleEntry out = std::move(*e);
    m_slots[handle & ((1u << SlotBits) - 1)] = Slot{};
    return out;
}

}  // namespace nxemu
