// Tagged memory: live blocks and bytes are accounted per tag.
#include "platform/base.h"
#include "tests/harness/harness.h"

TEST(TaggedMemory, AccountsLiveBlocksAndBytesPerTag) {
    uint64_t blocks = 9, bytes = 9;
    EXPECT_EQ(SYS_MemTagStat("test: never used", &blocks, &bytes), 0);
    EXPECT_EQ(blocks, 0u);
    void* a = SYS_MemGet(100, "test: tag A");
    void* b = SYS_MemGet(28, "test: tag A");
    void* c = SYS_MemGet(7, "test: tag B");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(static_cast<uint8_t*>(a)[99], 0) << "blocks are zeroed";
    SYS_MemTagStat("test: tag A", &blocks, &bytes);
    EXPECT_EQ(blocks, 2u);
    EXPECT_EQ(bytes, 128u);
    SYS_MemFree(&a);
    EXPECT_EQ(a, nullptr);
    SYS_MemTagStat("test: tag A", &blocks, &bytes);
    EXPECT_EQ(blocks, 1u);
    EXPECT_EQ(bytes, 28u);
    SYS_MemFree(&b);
    SYS_MemFree(&c);
    SYS_MemFree(&c); // a null block is ignored
    SYS_MemTagStat("test: tag B", &blocks, &bytes);
    EXPECT_EQ(blocks + bytes, 0u);
}

// A null tag gives the totals over every tag: what the long-run report logs.
TEST(TaggedMemory, NullTagSumsEveryTag) {
    uint64_t blocks0 = 0, bytes0 = 0, blocks = 0, bytes = 0;
    EXPECT_EQ(SYS_MemTagStat(nullptr, &blocks0, &bytes0), 1);
    void* a = SYS_MemGet(100, "test: sum A");
    void* b = SYS_MemGet(28, "test: sum B");
    SYS_MemTagStat(nullptr, &blocks, &bytes);
    EXPECT_EQ(blocks, blocks0 + 2);
    EXPECT_EQ(bytes, bytes0 + 128);
    SYS_MemFree(&a);
    SYS_MemFree(&b);
    SYS_MemTagStat(nullptr, &blocks, &bytes);
    EXPECT_EQ(blocks, blocks0);
    EXPECT_EQ(bytes, bytes0);
}
