#include "support/memory_limit.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace kestrun::test {

namespace {

std::uint64_t address_space_in_use()
{
    std::ifstream status("/proc/self/status");
    for (std::string name; status >> name;) {
        std::uint64_t kib = 0;
        if (name == "VmSize:" && status >> kib)
            return kib * 1024;
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    ADD_FAILURE() << "no VmSize in /proc/self/status";
    return 0;
}

} // namespace

AddressSpaceHeadroom::AddressSpaceHeadroom(std::uint64_t headroom)
{
    ::getrlimit(RLIMIT_AS, &m_saved);
    rlimit limit = m_saved;
    limit.rlim_cur = address_space_in_use() + headroom;
    EXPECT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
}

AddressSpaceHeadroom::~AddressSpaceHeadroom() { ::setrlimit(RLIMIT_AS, &m_saved); }

} // namespace kestrun::test
