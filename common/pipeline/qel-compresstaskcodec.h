#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

// The run-length coding of zero units that compressed backups are stored in.
// It is a stored format: every restore of a compressed backup reads it back.
//
// - A maximal run of non-zero units is copied unchanged (a literal).
// - A maximal run of N zero units is written as pairs (zero unit, count
//   unit), each standing for count + 1 zero units: while N - 1 exceeds
//   kZeroMax, the pair (0, kZeroMax) is written and N shrinks by
//   kZeroMax + 1; then the pair (0, N - 1).
// - Units are little-endian; a count is the unit read as an unsigned number.
// - Each plain buffer is encoded on its own, so a run never crosses buffers.
// - The stream has no header, end marker or length; the blocks that carry it
//   say how many stream bytes each holds.
//
// Unit is unsigned char (one pair stands for 1 to 256 zero bytes) or
// uint32_t (1 to 2^32 zero words). Finding the next zero unit looks at eight
// bytes at a time (words: 64); the stream is the same as a unit-by-unit scan
// gives.
//
// Nothing here allocates, throws or checks alignment: the compression task
// checks its buffers and hands whole units only.
//
// Threading: the encoder is stateless; a Decoder belongs to one thread.
template <class Unit>
class QEL_CompressTaskCodec {
public:
    static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 4, "RLZ units are bytes or 32-bit words");

    static constexpr size_t kUnit = sizeof(Unit);
    static constexpr uint64_t kZeroMax = std::numeric_limits<Unit>::max();

    // Where encoded bytes go: the room [mpPos, mpEnd) of the block being
    // filled. When it is full the encoder calls next(), which hands the block
    // on and opens a new one with room for at least one byte.
    //
    //   struct Output { uint8_t* mpPos; uint8_t* mpEnd; void next(); };
    //
    // Encodes the plain bytes [p, end), whose length is a multiple of kUnit.
    template <class Output>
    static void encode(const uint8_t* p, const uint8_t* end, Output& out)
    {
        while (p < end) {
            const uint8_t* zero = findZero(p, end);
            if (zero != p) {
                put(out, p, static_cast<size_t>(zero - p));
            }
            if (zero == end) {
                return;
            }
            const uint8_t* nonZero = skipZeros(zero + kUnit, end);
            uint64_t run = static_cast<uint64_t>(nonZero - zero) / kUnit;
            while (run - 1 > kZeroMax) {
                putPair(out, kZeroMax);
                run -= kZeroMax + 1;
            }
            putPair(out, run - 1);
            p = nonZero;
        }
    }

    // The largest stream that n plain bytes can encode to: a lone zero unit
    // becomes a pair, so units alternating zero and non-zero grow by half.
    static constexpr uint64_t maxEncodedSize(uint64_t n) { return n + (n / kUnit + 1) / 2 * kUnit; }

    // Expands a stream that arrives in pieces (the payloads of compressed
    // blocks) into output buffers of any size. Its position, including a
    // token cut by either side, lasts from one call to the next.
    class Decoder {
    public:
        // The next piece of stream. The previous one must be used up; its
        // length is a multiple of kUnit.
        void setInput(const uint8_t* p, const uint8_t* end)
        {
            mpIn = p;
            mpInEnd = end;
        }

        bool inputUsedUp() const { return mpIn == mpInEnd; }

        // True while a token is under way: a run or literal only partly
        // written, or a zero unit whose count is still to come.
        bool midToken() const { return mRemaining != 0 || mCountDue; }

        // Writes up to room bytes to out and answers how many. It stops
        // short of room only when the input is used up.
        size_t expand(uint8_t* out, size_t room)
        {
            const size_t wanted = room;
            while (room > 0) {
                if (mRemaining != 0) {
                    const size_t n = mRemaining < room ? static_cast<size_t>(mRemaining) : room;
                    if (mZeroRun) {
                        std::memset(out, 0, n);
                    } else {
                        std::memcpy(out, mpIn, n);
                        mpIn += n;
                    }
                    out += n;
                    room -= n;
                    mRemaining -= n;
                    continue;
                }
                if (mpIn == mpInEnd) {
                    break;
                }
                if (mCountDue) {
                    mRemaining = loadUnit(mpIn) * kUnit;
                    mpIn += kUnit;
                    mCountDue = false;
                    mZeroRun = true;
                    continue;
                }
                // A literal runs up to and including the first zero unit,
                // whose count follows.
                const uint8_t* zero = findZero(mpIn, mpInEnd);
                mZeroRun = false;
                if (zero != mpInEnd) {
                    mRemaining = static_cast<uint64_t>(zero - mpIn) + kUnit;
                    mCountDue = true;
                } else {
                    mRemaining = static_cast<uint64_t>(mpInEnd - mpIn);
                }
            }
            return wanted - room;
        }

    private:
        const uint8_t* mpIn = nullptr;     // read position in the current piece
        const uint8_t* mpInEnd = nullptr;  // end of its valid stream bytes
        uint64_t mRemaining = 0;           // bytes of the current token still to write
        bool mZeroRun = false;             // the current token is a run of zeros
        bool mCountDue = false;            // the last literal ended with a zero unit
    };

    // The first zero unit in [p, end), or end.
    static const uint8_t* findZero(const uint8_t* p, const uint8_t* end)
    {
        if constexpr (kUnit == 1) {
            // Short literals are common in mixed data; look before calling.
            if (end - p >= 8) {
                const uint64_t w = load64(p);
                if (hasZeroLane(w)) {
                    return p + zeroLaneIndex(w);
                }
                p += 8;
            }
            const void* zero = std::memchr(p, 0, static_cast<size_t>(end - p));
            return zero == nullptr ? end : static_cast<const uint8_t*>(zero);
        } else {
            // 64 bytes per step, as four vectors of four words compared with 0.
            while (end - p >= 64) {
                const auto zero =
                    (load128(p) == 0) | (load128(p + 16) == 0) | (load128(p + 32) == 0) | (load128(p + 48) == 0);
                uint64_t halves[2];
                std::memcpy(halves, &zero, sizeof halves);
                if ((halves[0] | halves[1]) != 0) {
                    break;
                }
                p += 64;
            }
            for (; end - p >= 4; p += 4) {
                if (load32(p) == 0) {
                    return p;
                }
            }
            return end;
        }
    }

    // The first non-zero unit in [p, end), or end.
    static const uint8_t* skipZeros(const uint8_t* p, const uint8_t* end)
    {
        // 64 bytes per step: four vectors or-ed together and tested at once.
        while (end - p >= 64) {
            const Words any = load128(p) | load128(p + 16) | load128(p + 32) | load128(p + 48);
            uint64_t halves[2];
            std::memcpy(halves, &any, sizeof halves);
            if ((halves[0] | halves[1]) != 0) {
                break;
            }
            p += 64;
        }
        for (; end - p >= 8; p += 8) {
            const uint64_t w = load64(p);
            if (w != 0) {
                // Little-endian: the lowest set bit is in the first non-zero byte.
                const int byte = std::countr_zero(w) / 8;
                return p + (byte / static_cast<int>(kUnit)) * static_cast<int>(kUnit);
            }
        }
        for (; p < end; p += kUnit) {
            if (loadUnit(p) != 0) {
                return p;
            }
        }
        return end;
    }

private:
    template <class Output>
    static void put(Output& out, const uint8_t* p, size_t n)
    {
        for (;;) {
            const size_t room = static_cast<size_t>(out.mpEnd - out.mpPos);
            if (n <= room) {
                std::memcpy(out.mpPos, p, n);
                out.mpPos += n;
                return;
            }
            std::memcpy(out.mpPos, p, room);
            out.mpPos = out.mpEnd;
            p += room;
            n -= room;
            out.next();
        }
    }

    template <class Output>
    static void putPair(Output& out, uint64_t count)
    {
        uint8_t pair[2 * kUnit] = {};
        const Unit c = static_cast<Unit>(count);
        std::memcpy(pair + kUnit, &c, kUnit);  // little-endian host: the stored order
        if (out.mpEnd - out.mpPos >= static_cast<ptrdiff_t>(sizeof pair)) {
            std::memcpy(out.mpPos, pair, sizeof pair);
            out.mpPos += sizeof pair;
        } else {
            put(out, pair, sizeof pair);
        }
    }

    static uint64_t load64(const uint8_t* p)
    {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }

    // Four words; the compiler keeps them in one vector register.
    typedef uint32_t Words __attribute__((vector_size(16)));
    static Words load128(const uint8_t* p)
    {
        Words w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }

    static uint32_t load32(const uint8_t* p)
    {
        uint32_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }

    static uint64_t loadUnit(const uint8_t* p)
    {
        Unit u;
        std::memcpy(&u, p, sizeof u);
        return u;
    }

    // Non-zero when one of the units in w is zero. Lanes above a zero lane
    // may be marked too, never a lane below the first zero one.
    static uint64_t hasZeroLane(uint64_t w)
    {
        if constexpr (kUnit == 1) {
            return (w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL;
        } else {
            return (w - 0x0000000100000001ULL) & ~w & 0x8000000080000000ULL;
        }
    }

    // Byte offset of the first zero unit of w, which has one.
    static int zeroLaneIndex(uint64_t w) { return std::countr_zero(hasZeroLane(w)) / 8 / kUnit * kUnit; }

    static_assert(std::endian::native == std::endian::little, "the stored units are little-endian");
};
