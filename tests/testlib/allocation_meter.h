#pragma once

// Counts the bytes the process allocates, where the sanitizers' allocator can
// report them (scripts/test builds with it). Used to show that work on device
// input stays proportional to the bytes received, which a test can check
// without timing anything.

#include <atomic>
#include <cstddef>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace ivro::test {

class AllocationMeter {
public:
    // False in a build without the sanitizers' allocator.
    static bool available() { return installed(); }

    // Bytes allocated by every thread since construction.
    AllocationMeter() {
        installed();
        _start = total().load();
    }
    long long bytes() const { return total().load() - _start; }

private:
    static std::atomic<long long>& total() {
        static std::atomic<long long> bytes{0};
        return bytes;
    }
    static void onMalloc(const volatile void*, size_t size) {
        total().fetch_add(static_cast<long long>(size));
    }
    static void onFree(const volatile void*) {}
    static bool installed() {
        static const bool ok = __sanitizer_install_malloc_and_free_hooks &&
                               __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
        return ok;
    }

    long long _start = 0;
};

} // namespace ivro::test
