#include "core/task_pool.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

namespace kestrun {
namespace {

// Memory that runs out, or a library that throws, in a task of ours must end that task alone: the
// launcher, its other tasks and the tasks that come later go on.
TEST(TaskPool, AnEscapedExceptionEndsItsTaskAloneWithOneLine)
{
    TaskPool pool;
    std::atomic<int> finished = 0;
    testing::internal::CaptureStderr();
    pool.spawn("first task", [] { throw std::bad_alloc(); });
    pool.spawn_network_wait("second task", [] { throw std::runtime_error("the server went away"); });
    pool.spawn("third task", [] { throw 42; });
    pool.spawn("quick", [&] { ++finished; });
    pool.spawn_network_wait("network", [&] { ++finished; });
    pool.join();
    auto lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(finished, 2);
    for (const auto* line :
         {"[kestrun-launcher] first task: std::bad_alloc\n", "[kestrun-launcher] second task: the server went away\n",
          "[kestrun-launcher] third task: an exception of unknown type\n"})
        EXPECT_NE(lines.find(line), std::string::npos) << line << "in:\n" << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
}

std::size_t own_stack_size()
{
    pthread_attr_t attributes;
    std::size_t size = 0;
    if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
        ::pthread_attr_getstacksize(&attributes, &size);
        ::pthread_attr_destroy(&attributes);
    }
    return size;
}

// Any number of network waits may run at once: each must cost little address space, where a
// thread's usual stack takes 8 MiB of it.
TEST(TaskPool, NetworkWaitsRunOnSmallStacks)
{
    TaskPool pool;
    std::atomic<std::size_t> stack = 0;
    pool.spawn_network_wait("network", [&] { stack = own_stack_size(); });
    pool.join();
    EXPECT_GT(stack, 0u);
    EXPECT_LE(stack, std::size_t(1) << 20);
}

// What a library keeps for each thread (the TLS library's error queue) it lets go as the thread ends, after its work:
// a process that ends once the pool is joined must find the threads of its network waits ended, or that is left.
TEST(TaskPool, AJoinEndsOnceTheThreadsOfItsNetworkWaitsHaveEnded)
{
    static std::atomic<int> let_go = 0;
    pthread_key_t key;
    ASSERT_EQ(::pthread_key_create(&key,
                                   [](void*) {
                                       // Late, as on a loaded machine: a join that does not wait would not see it.
                                       std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                       ++let_go;
                                   }),
              0);
    {
        TaskPool pool;
        for (int wait = 0; wait < 4; ++wait)
            pool.spawn_network_wait("network", [key] { ::pthread_setspecific(key, &let_go); });
        pool.join();
        EXPECT_EQ(let_go, 4);
    }
    ::pthread_key_delete(key);
}

} // namespace
} // namespace kestrun
