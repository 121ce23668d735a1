#pragma once

#include <sys/resource.h>

#include <cstdint>

namespace kestrun::test {

// AddressSanitizer reserves terabytes of address space for its shadow memory: no address-space limit can
// be set on a build with it, and the tests of memory bounds skip themselves there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitizer = true;
#else
inline constexpr bool address_sanitizer = false;
#endif

// The address space of this process limited, for the scope, to what it uses now and `headroom` bytes more:
// code that holds an endless answer in memory fails in seconds instead of filling the machine. Children
// started meanwhile inherit the limit.
class AddressSpaceHeadroom {
public:
    explicit AddressSpaceHeadroom(std::uint64_t headroom);
    ~AddressSpaceHeadroom();
    AddressSpaceHeadroom(const AddressSpaceHeadroom&) = delete;
    AddressSpaceHeadroom& operator=(const AddressSpaceHeadroom&) = delete;

private:
    rlimit m_saved{};
};

} // namespace kestrun::test
