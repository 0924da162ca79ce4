// The show's frames allocate nothing once every moment has been drawn once:
// no C++ allocation anywhere in the process (this program counts every
// operator new) and no tagged block. The driver's own C allocations are not
// counted.
#include "app/demo.h"
#include "platform/base.h"
#include "tests/harness/harness.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

namespace {
std::atomic<uint64_t> allocations{0};
}

void* operator new(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, std::align_val_t align) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    size_t a = static_cast<size_t>(align);
    if (void* p = aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    free(p);
}
void operator delete(void* p, size_t) noexcept {
    free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    free(p);
}

namespace {

// One or more moments of every part, the heavy seconds among them; at each,
// six frames 1/30 s apart.
constexpr uint32_t MOMENTS[] = {500,   6000,  15000, 24500, 30000,  42000,
                                55000, 67000, 80000, 93000, 110000, 124000};

void play_moments() {
    for (uint32_t t : MOMENTS)
        for (uint32_t k = 0; k < 6; k++)
            demo_frame(t + k * 1000 / 30);
}

void play_and_count(const std::string& home) {
    setenv("ORVATH_HOME", home.c_str(), 1);
    setenv("ORVATH_LOG", (test_temp_dir("frame-allocations") + "/orvath.log").c_str(), 1);
    char name[] = "orvath";
    char* argv[] = {name, nullptr};
    modules_startup(1, argv);
    PlayerOptions options;
    options.bench_file = "/dev/null";
    demo_startup(options);
    // The first passes build what the driver builds on first use.
    play_moments();
    play_moments();
    uint64_t blocks = 0, bytes = 0, blocks_after = 0, bytes_after = 0;
    SYS_MemTagStat(nullptr, &blocks, &bytes);
    uint64_t before = allocations.load();
    play_moments();
    uint64_t counted = allocations.load() - before;
    SYS_MemTagStat(nullptr, &blocks_after, &bytes_after);
    fprintf(stderr, "allocations %llu, tagged blocks %llu -> %llu, bytes %llu -> %llu\n",
            (unsigned long long)counted, (unsigned long long)blocks,
            (unsigned long long)blocks_after, (unsigned long long)bytes,
            (unsigned long long)bytes_after);
    _exit(counted == 0 && blocks == blocks_after && bytes == bytes_after ? 0 : 1);
}

TEST(FrameAllocationsDeathTest, TheShowsFramesAllocateNothing) {
    std::string home = test_build_dir();
    if (!std::filesystem::exists(home + "/data/part1.fex")) GTEST_SKIP() << "the show is not built";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(play_and_count(home), testing::ExitedWithCode(0), "allocations 0, ");
}

} // namespace
