/*
 * Reads sizes from /proc status files and lowers the soft address-space limit of this process for
 * a scope, putting back the saved limit on destruction.
 */
#include "support/memory_limit.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

namespace kestrun::test {

std::uint64_t address_space_of(const std::string& process, const std::string& field)
{
    std::ifstream status("/proc/" + process + "/status");
    // The file is read word by word. When a line's first word matches the field, the number after
    // it is in kB. For example, "VmSize: 2048 kB" gives 2097152.
    for (std::string name; status >> name;) {
        std::uint64_t kib = 0;
        if (name == field && status >> kib)
            return kib * 1024;
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    // A missing field records a failure but returns 0, so the caller keeps running.
    ADD_FAILURE() << "no " << field << " in /proc/" << process << "/status";
    return 0;
}

AddressSpaceHeadroom::AddressSpaceHeadroom(std::uint64_t headroom)
{
    ::getrlimit(RLIMIT_AS, &m_saved);
    rlimit limit = m_saved;
    // Only the soft limit is changed. The hard limit stays as saved, which lets the destructor
    // raise the soft limit back.
    limit.rlim_cur = address_space_of("self", "VmSize:") + headroom;
    EXPECT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
}

AddressSpaceHeadroom::~AddressSpaceHeadroom() { ::setrlimit(RLIMIT_AS, &m_saved); }

} // namespace kestrun::test
