#include "archive/crc32.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OV_CRC32_FOLDING 1
#include <immintrin.h>
#endif

namespace {

quint32 zlibUpdate(quint32 crc, const unsigned char *data, qint64 size)
{
    while (size > 0) {
        const qint64 take = qMin<qint64>(size, 1 << 30);
        crc = quint32(::crc32_z(crc, data, z_size_t(take)));
        data += take;
        size -= take;
    }
    return crc;
}

#ifdef OV_CRC32_FOLDING

// The zip polynomial in its normal form (bit n is the coefficient of x^n).
constexpr std::uint64_t polynomial = 0x104C11DB7ULL;

// x^n mod the polynomial, normal form.
constexpr std::uint64_t powerOfX(int n)
{
    std::uint64_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (1ULL << 32))
            r ^= polynomial;
    }
    return r;
}

constexpr std::uint64_t reversed(std::uint64_t value)
{
    std::uint64_t r = 0;
    for (int i = 0; i < 64; ++i)
        r |= ((value >> i) & 1) << (63 - i);
    return r;
}

// In the bit order of the data (the first bit is the highest power), a
// 16-byte value X standing `distance` bits before the data it is folded onto
// is worth X * x^distance there. Its first 8 bytes are a polynomial times
// x^64, its last 8 bytes one times x^0; each is multiplied by the matching
// power of x reduced to 32 bits, which leaves a 96-bit product that fits the
// 16 bytes it is added to. The carry-less product of two 64-bit values in
// this bit order comes out multiplied by x once more, hence one power less.
struct Folding
{
    std::uint64_t first;
    std::uint64_t last;
};

constexpr Folding foldingFor(int distance)
{
    return Folding{reversed(powerOfX(64 + distance - 1)), reversed(powerOfX(distance - 1))};
}

constexpr Folding foldBy512 = foldingFor(512);
constexpr Folding foldBy128 = foldingFor(128);

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i value, __m128i constants, __m128i onto)
{
    const __m128i first = _mm_clmulepi64_si128(value, constants, 0x00);
    const __m128i last = _mm_clmulepi64_si128(value, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(first, last), onto);
}

// At least 64 bytes. Folds all but the last size % 16 bytes into 16, whose
// CRC from a zero state is the state after the folded bytes; zlib finishes
// with those 16 bytes and the rest.
__attribute__((target("pclmul,sse2"))) quint32 foldingUpdate(quint32 crc, const unsigned char *data, qint64 size)
{
    const auto load = [](const unsigned char *at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at)); };
    // The state enters as the first 32 bits of the data.
    __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(int(~crc)));
    __m128i x1 = load(data + 16);
    __m128i x2 = load(data + 32);
    __m128i x3 = load(data + 48);
    data += 64;
    size -= 64;

    const __m128i by512 = _mm_set_epi64x(qint64(foldBy512.last), qint64(foldBy512.first));
    while (size >= 64) {
        x0 = fold(x0, by512, load(data));
        x1 = fold(x1, by512, load(data + 16));
        x2 = fold(x2, by512, load(data + 32));
        x3 = fold(x3, by512, load(data + 48));
        data += 64;
        size -= 64;
    }
    const __m128i by128 = _mm_set_epi64x(qint64(foldBy128.last), qint64(foldBy128.first));
    __m128i x = fold(fold(fold(x0, by128, x1), by128, x2), by128, x3);
    while (size >= 16) {
        x = fold(x, by128, load(data));
        data += 16;
        size -= 16;
    }

    unsigned char folded[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(folded), x);
    return zlibUpdate(zlibUpdate(0xFFFFFFFFU, folded, sizeof folded), data, size);
}

bool canFold()
{
    static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return supported;
}

#endif

} // namespace

quint32 Crc32::update(quint32 crc, const char *data, qint64 size)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
#ifdef OV_CRC32_FOLDING
    if (size >= 64 && canFold())
        return foldingUpdate(crc, bytes, size);
#endif
    return zlibUpdate(crc, bytes, size);
}
