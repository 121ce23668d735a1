#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <string>

namespace kestrun::test {

// Whether the tests and the driver are built with AddressSanitizer, which runs them several times slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitized = true;
#else
inline constexpr bool address_sanitized = false;
#endif

// Whether an address-space limit tells code that grows without end from sound code: not under
// AddressSanitizer, which reserves terabytes of address space for its shadow memory. The tests of memory
// bounds skip themselves there.
inline constexpr bool address_space_limits_work = !address_sanitized;

// A size in /proc/<process>/status ("self" for this one): "VmSize:" for the address space in use,
// "VmPeak:" for the most it has taken.
std::uint64_t address_space_of(const std::string& process, const std::string& field);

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
