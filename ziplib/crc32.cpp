// CRC-32 of ISO-HDLC (reflected, polynomial 0xEDB88320), the checksum of
// every ZIP entry. Every output byte passes through here on its way to the
// file, so the CRC must keep pace with the fastest decoder: long runs are
// folded eight bytes at a time in several independent lanes, in plain C++
// that any 32-bit x86 processor runs.
#include "crc32.h"

#include "bits.h"
#include "unzip.h"

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define BREVALIS_CRC_FOLDING 1
#include <immintrin.h>
#endif

// CRC-32 of ISO-HDLC, reflected, polynomial 0xEDB88320.
const std::uint32_t Crc32Table[256] = {
    0x00000000, 0x77073096, 0xEE0E612C, 0x990951BA, 0x076DC419, 0x706AF48F, 0xE963A535, 0x9E6495A3,
    0x0EDB8832, 0x79DCB8A4, 0xE0D5E91E, 0x97D2D988, 0x09B64C2B, 0x7EB17CBD, 0xE7B82D07, 0x90BF1D91,
    0x1DB71064, 0x6AB020F2, 0xF3B97148, 0x84BE41DE, 0x1ADAD47D, 0x6DDDE4EB, 0xF4D4B551, 0x83D385C7,
    0x136C9856, 0x646BA8C0, 0xFD62F97A, 0x8A65C9EC, 0x14015C4F, 0x63066CD9, 0xFA0F3D63, 0x8D080DF5,
    0x3B6E20C8, 0x4C69105E, 0xD56041E4, 0xA2677172, 0x3C03E4D1, 0x4B04D447, 0xD20D85FD, 0xA50AB56B,
    0x35B5A8FA, 0x42B2986C, 0xDBBBC9D6, 0xACBCF940, 0x32D86CE3, 0x45DF5C75, 0xDCD60DCF, 0xABD13D59,
    0x26D930AC, 0x51DE003A, 0xC8D75180, 0xBFD06116, 0x21B4F4B5, 0x56B3C423, 0xCFBA9599, 0xB8BDA50F,
    0x2802B89E, 0x5F058808, 0xC60CD9B2, 0xB10BE924, 0x2F6F7C87, 0x58684C11, 0xC1611DAB, 0xB6662D3D,
    0x76DC4190, 0x01DB7106, 0x98D220BC, 0xEFD5102A, 0x71B18589, 0x06B6B51F, 0x9FBFE4A5, 0xE8B8D433,
    0x7807C9A2, 0x0F00F934, 0x9609A88E, 0xE10E9818, 0x7F6A0DBB, 0x086D3D2D, 0x91646C97, 0xE6635C01,
    0x6B6B51F4, 0x1C6C6162, 0x856530D8, 0xF262004E, 0x6C0695ED, 0x1B01A57B, 0x8208F4C1, 0xF50FC457,
    0x65B0D9C6, 0x12B7E950, 0x8BBEB8EA, 0xFCB9887C, 0x62DD1DDF, 0x15DA2D49, 0x8CD37CF3, 0xFBD44C65,
    0x4DB26158, 0x3AB551CE, 0xA3BC0074, 0xD4BB30E2, 0x4ADFA541, 0x3DD895D7, 0xA4D1C46D, 0xD3D6F4FB,
    0x4369E96A, 0x346ED9FC, 0xAD678846, 0xDA60B8D0, 0x44042D73, 0x33031DE5, 0xAA0A4C5F, 0xDD0D7CC9,
    0x5005713C, 0x270241AA, 0xBE0B1010, 0xC90C2086, 0x5768B525, 0x206F85B3, 0xB966D409, 0xCE61E49F,
    0x5EDEF90E, 0x29D9C998, 0xB0D09822, 0xC7D7A8B4, 0x59B33D17, 0x2EB40D81, 0xB7BD5C3B, 0xC0BA6CAD,
    0xEDB88320, 0x9ABFB3B6, 0x03B6E20C, 0x74B1D29A, 0xEAD54739, 0x9DD277AF, 0x04DB2615, 0x73DC1683,
    0xE3630B12, 0x94643B84, 0x0D6D6A3E, 0x7A6A5AA8, 0xE40ECF0B, 0x9309FF9D, 0x0A00AE27, 0x7D079EB1,
    0xF00F9344, 0x8708A3D2, 0x1E01F268, 0x6906C2FE, 0xF762575D, 0x806567CB, 0x196C3671, 0x6E6B06E7,
    0xFED41B76, 0x89D32BE0, 0x10DA7A5A, 0x67DD4ACC, 0xF9B9DF6F, 0x8EBEEFF9, 0x17B7BE43, 0x60B08ED5,
    0xD6D6A3E8, 0xA1D1937E, 0x38D8C2C4, 0x4FDFF252, 0xD1BB67F1, 0xA6BC5767, 0x3FB506DD, 0x48B2364B,
    0xD80D2BDA, 0xAF0A1B4C, 0x36034AF6, 0x41047A60, 0xDF60EFC3, 0xA867DF55, 0x316E8EEF, 0x4669BE79,
    0xCB61B38C, 0xBC66831A, 0x256FD2A0, 0x5268E236, 0xCC0C7795, 0xBB0B4703, 0x220216B9, 0x5505262F,
    0xC5BA3BBE, 0xB2BD0B28, 0x2BB45A92, 0x5CB36A04, 0xC2D7FFA7, 0xB5D0CF31, 0x2CD99E8B, 0x5BDEAE1D,
    0x9B64C2B0, 0xEC63F226, 0x756AA39C, 0x026D930A, 0x9C0906A9, 0xEB0E363F, 0x72076785, 0x05005713,
    0x95BF4A82, 0xE2B87A14, 0x7BB12BAE, 0x0CB61B38, 0x92D28E9B, 0xE5D5BE0D, 0x7CDCEFB7, 0x0BDBDF21,
    0x86D3D2D4, 0xF1D4E242, 0x68DDB3F8, 0x1FDA836E, 0x81BE16CD, 0xF6B9265B, 0x6FB077E1, 0x18B74777,
    0x88085AE6, 0xFF0F6A70, 0x66063BCA, 0x11010B5C, 0x8F659EFF, 0xF862AE69, 0x616BFFD3, 0x166CCF45,
    0xA00AE278, 0xD70DD2EE, 0x4E048354, 0x3903B3C2, 0xA7672661, 0xD06016F7, 0x4969474D, 0x3E6E77DB,
    0xAED16A4A, 0xD9D65ADC, 0x40DF0B66, 0x37D83BF0, 0xA9BCAE53, 0xDEBB9EC5, 0x47B2CF7F, 0x30B5FFE9,
    0xBDBDF21C, 0xCABAC28A, 0x53B39330, 0x24B4A3A6, 0xBAD03605, 0xCDD70693, 0x54DE5729, 0x23D967BF,
    0xB3667A2E, 0xC4614AB8, 0x5D681B02, 0x2A6F2B94, 0xB40BBE37, 0xC30C8EA1, 0x5A05DF1B, 0x2D02EF8D,
};

namespace {

// The CRC of long runs goes five 8-byte words at a time, in five
// independent lanes (so that the processor overlaps their table lookups):
// lane i takes words i, i + 5, i + 10, ... Table[k][b] is what byte k of a
// lane's word contributes to that lane's register once the 8 - 1 - k bytes
// after it in the word and the 32 bytes of the other four lanes have gone by.
// The last five words are folded together one byte at a time. Every output
// byte passes through here, so one table step per byte would cost more than
// decoding it.
constexpr int CrcLanes = 5;
constexpr int CrcWordBytes = 8;
constexpr int CrcBlockBytes = CrcLanes * CrcWordBytes;

struct Crc32Lanes {
    std::uint32_t Table[CrcWordBytes][256];
    Crc32Lanes() {
        for (int k = 0; k < CrcWordBytes; ++k) {
            for (int b = 0; b < 256; ++b) {
                std::uint32_t crc = Crc32Table[b];
                for (int zero = 0; zero < CrcWordBytes - 1 - k + (CrcLanes - 1) * CrcWordBytes;
                     ++zero)
                    crc = (crc >> 8) ^ Crc32Table[crc & 0xFF];
                Table[k][b] = crc;
            }
        }
    }
};

} // namespace

std::uint32_t Crc32AdvanceByTables(std::uint32_t crc, const std::uint8_t* bytes,
                                   std::size_t count) {
    if (count >= 2 * CrcBlockBytes) {
        static const Crc32Lanes lanes;
        const auto& t = lanes.Table;
        auto advance = [&t](std::uint64_t w) -> std::uint64_t {
            return t[0][w & 0xFF] ^ t[1][(w >> 8) & 0xFF] ^ t[2][(w >> 16) & 0xFF] ^
                   t[3][(w >> 24) & 0xFF] ^ t[4][(w >> 32) & 0xFF] ^ t[5][(w >> 40) & 0xFF] ^
                   t[6][(w >> 48) & 0xFF] ^ t[7][w >> 56];
        };
        std::uint64_t lane[CrcLanes] = {crc, 0, 0, 0, 0};
        const std::size_t blocks = count / CrcBlockBytes;
        for (std::size_t block = 1; block < blocks; ++block, bytes += CrcBlockBytes) {
            const std::uint64_t w0 = Read64(bytes) ^ lane[0];
            const std::uint64_t w1 = Read64(bytes + 8) ^ lane[1];
            const std::uint64_t w2 = Read64(bytes + 16) ^ lane[2];
            const std::uint64_t w3 = Read64(bytes + 24) ^ lane[3];
            const std::uint64_t w4 = Read64(bytes + 32) ^ lane[4];
            lane[0] = advance(w0);
            lane[1] = advance(w1);
            lane[2] = advance(w2);
            lane[3] = advance(w3);
            lane[4] = advance(w4);
        }
        crc = 0;
        for (int i = 0; i < CrcLanes; ++i, bytes += CrcWordBytes) {
            const std::uint64_t word = Read64(bytes) ^ lane[i] ^ crc;
            crc = 0;
            for (int k = 0; k < CrcWordBytes; ++k)
                crc = (crc >> 8) ^
                      Crc32Table[(crc ^ static_cast<std::uint32_t>(word >> (8 * k))) & 0xFF];
        }
        count -= blocks * CrcBlockBytes;
    }
    for (; count > 0; --count)
        crc = (crc >> 8) ^ Crc32Table[(crc ^ *bytes++) & 0xFF];
    return crc;
}

// ---- Folding with carry-less multiplication ------------------------------------
//
// Processors since 2010 multiply polynomials over GF(2) in one instruction
// (PCLMULQDQ). Four 128-bit lanes are folded forward 64 bytes at a time, then
// into one lane, and the remainder is reduced to 32 bits (Barrett). The
// constants are powers of x modulo the CRC polynomial, bit-reflected. The
// instructions are used only where the processor reports them at run time;
// everywhere else, and for short runs, the tables do the work.

#ifdef BREVALIS_CRC_FOLDING

namespace {

#define BREVALIS_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

BREVALIS_FOLDING_TARGET inline __m128i Load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x times the two constants of k, folded onto `next`.
BREVALIS_FOLDING_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

BREVALIS_FOLDING_TARGET std::uint32_t FoldBlocks(std::uint32_t crc, const std::uint8_t* bytes,
                                                 std::size_t count) {
    // count >= 64, a multiple of 16
    alignas(16) static const std::uint64_t k1k2[2] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const std::uint64_t k3k4[2] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const std::uint64_t k5k0[2] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const std::uint64_t poly[2] = {0x01db710641, 0x01f7011641};
    __m128i x1 = _mm_xor_si128(Load16(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load16(bytes + 16);
    __m128i x3 = Load16(bytes + 32);
    __m128i x4 = Load16(bytes + 48);
    bytes += 64;
    count -= 64;
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    for (; count >= 64; bytes += 64, count -= 64) {
        x1 = Fold(x1, k, Load16(bytes));
        x2 = Fold(x2, k, Load16(bytes + 16));
        x3 = Fold(x3, k, Load16(bytes + 32));
        x4 = Fold(x4, k, Load16(bytes + 48));
    }
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = Fold(x1, k, x2);
    x1 = Fold(x1, k, x3);
    x1 = Fold(x1, k, x4);
    for (; count >= 16; bytes += 16, count -= 16)
        x1 = Fold(x1, k, Load16(bytes));

    // 128 bits to 64, then Barrett reduction to 32.
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x2r = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
    const __m128i k5 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2r = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00), x2r);
    const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2r = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), p, 0x10), mask32);
    x2r = _mm_clmulepi64_si128(x2r, p, 0x00);
    x1 = _mm_xor_si128(x1, x2r);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool ProcessorFolds() {
    static const bool folds = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return folds;
}

} // namespace

std::uint32_t Crc32AdvanceByFolding(std::uint32_t crc, const std::uint8_t* bytes,
                                    std::size_t count) {
    const std::size_t folded = count & ~static_cast<std::size_t>(15);
    if (folded >= 64) {
        crc = FoldBlocks(crc, bytes, folded);
        bytes += folded;
        count -= folded;
    }
    return Crc32AdvanceByTables(crc, bytes, count);
}

bool Crc32FoldingAvailable() {
    return ProcessorFolds();
}

#else

std::uint32_t Crc32AdvanceByFolding(std::uint32_t crc, const std::uint8_t* bytes,
                                    std::size_t count) {
    return Crc32AdvanceByTables(crc, bytes, count);
}

bool Crc32FoldingAvailable() {
    return false;
}

#endif

std::uint32_t Crc32Advance(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
    return Crc32FoldingAvailable() ? Crc32AdvanceByFolding(crc, bytes, count)
                                   : Crc32AdvanceByTables(crc, bytes, count);
}

void UpdateCrc32(const std::uint8_t* bytes, std::size_t count) {
    Decoder.Crc = Crc32Advance(Decoder.Crc, bytes, count);
}
