#include "core/platform/audio/AudioUnitV2.h"

#include <new>
#include <stdexcept>

namespace quorl::platform::au {

MidiPacketListBuilder::MidiPacketListBuilder()
    : storage_(new std::uint32_t[kCapacity / 4]()), list_(new (storage_.get()) MidiPacketList{}) {}

void MidiPacketListBuilder::add(std::uint64_t time, std::initializer_list<unsigned char> bytes) {
    const std::size_t start = (used_ + 3) & ~std::size_t{3};
    if (bytes.size() > 0xFFFF || start + kMidiPacketHeaderBytes + bytes.size() > kCapacity)
        throw std::length_error("The MIDI packet list is full");
    auto* base = reinterpret_cast<unsigned char*>(storage_.get());
    const auto length = static_cast<std::uint16_t>(bytes.size());
    std::memcpy(base + start, &time, sizeof time);
    std::memcpy(base + start + 8, &length, sizeof length);
    std::memcpy(base + start + kMidiPacketHeaderBytes, bytes.begin(), bytes.size());
    used_ = start + kMidiPacketHeaderBytes + bytes.size();
    ++list_->packetCount;
}

std::vector<ComponentDescription> ComponentRegistry::find(const ComponentDescription&) { return {}; }

std::unique_ptr<AudioUnitInstance> ComponentRegistry::instantiate(const ComponentDescription&) { return nullptr; }

} // namespace quorl::platform::au
