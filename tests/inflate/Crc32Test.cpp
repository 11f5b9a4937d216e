// CRC-32 both ways: the tables, which run everywhere, and folding with
// carry-less multiplication, which runs only where the processor has it and
// is tested only there. Both must give the same register for every length
// and alignment, and the known check value.
#include "crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

TEST(Crc32, CheckValueOfBothWays) {
    const char* text = "123456789";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
    EXPECT_EQ(~Crc32AdvanceByTables(0xFFFFFFFF, bytes, 9), 0xCBF43926u);
    EXPECT_EQ(~Crc32Advance(0xFFFFFFFF, bytes, 9), 0xCBF43926u);
    if (!Crc32FoldingAvailable()) return;
    EXPECT_EQ(~Crc32AdvanceByFolding(0xFFFFFFFF, bytes, 9), 0xCBF43926u);
}

TEST(Crc32, FoldingAgreesWithTheTablesAtEveryLengthAndAlignment) {
    // Like the product, only where the processor has the instructions.
    if (!Crc32FoldingAvailable()) GTEST_SKIP() << "this processor cannot fold";
    std::mt19937 random(5);
    std::vector<std::uint8_t> data(70000);
    for (auto& byte : data)
        byte = static_cast<std::uint8_t>(random());
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    for (std::size_t n : {1023u, 1024u, 2048u, 4099u, 32767u, 32768u, 65536u})
        lengths.push_back(n);
    for (std::size_t length : lengths) {
        for (std::size_t offset = 0; offset < 4; ++offset) {
            SCOPED_TRACE(testing::Message() << length << " bytes at offset " << offset);
            const std::uint32_t start = static_cast<std::uint32_t>(random());
            const std::uint8_t* bytes = data.data() + offset;
            const std::uint32_t byTables = Crc32AdvanceByTables(start, bytes, length);
            ASSERT_EQ(Crc32AdvanceByFolding(start, bytes, length), byTables);
            ASSERT_EQ(Crc32Advance(start, bytes, length), byTables);
        }
    }
}

} // namespace
