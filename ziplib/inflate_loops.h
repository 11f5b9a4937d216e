// Inflate's decoding loops, included twice by inflate.cpp: once as every
// processor runs them and once with the BMI2 instructions, inside a namespace
// of each build's own and with BREVALIS_LOOP_TARGET naming the instruction
// set. The names they use (BlockCodes, the Packed slots, FastInputBytes ...)
// are inflate.cpp's.
//
// No include guard: each inclusion is a build of its own.

// One symbol near the end of an input chunk, taking bits as NeedBits would.
BREVALIS_LOOP_TARGET int DecodeSlow(BitReader& in, const BlockCodes& codes) {
    std::uint32_t slot = LookUpCode<true>(in, codes.Literals.Slots.get(), codes.Literals.Bits);
    if (HasNoCode(slot)) return uzCorrupt;
    const unsigned length = TakeCode(in, slot) & 0xFFFF;
    unsigned pos = Decoder.WinPos;
    bool written;
    if (slot & PackedLiteral) {
        written = PutWindowByte<WindowSize>(pos, static_cast<std::uint8_t>(PackedValue(slot)));
    } else if (slot & PackedEnd) {
        return uzOk;
    } else {
        if (!codes.Distances) return uzCorrupt;
        slot = LookUpCode<true>(in, codes.Distances.Slots.get(), codes.Distances.Bits);
        if (HasNoCode(slot)) return uzCorrupt;
        const unsigned distance = TakeCode(in, slot);
        written = CopyMatch<WindowSize>(pos, pos - distance, length);
    }
    Decoder.WinPos = static_cast<std::uint16_t>(pos);
    return written ? KeepDecoding : uzOutputError;
}

// Decodes symbols while the chunk holds FastInputBytes and the window has
// FastOutputRoom. Deliberately one long function without calls: this is
// where inflate spends its time. The slot of the next literal/length code is
// looked up as soon as its bits are known, before the byte or match before
// it is written, so that the table load overlaps the store or the copy.
BREVALIS_LOOP_TARGET int DecodeFast(BitReader& reader, const BlockCodes& codes) {
    BitReader in(reader);
    const std::uint32_t* const literals = codes.Literals.Slots.get();
    const std::uint32_t* const distances =
        codes.Distances ? codes.Distances.Slots.get() : NoDistanceCode;
    const unsigned distanceBits = codes.Distances ? codes.Distances.Bits : 0;
    std::uint8_t* const window = Decoder.Window;
    unsigned pos = Decoder.WinPos;
    int result = KeepDecoding;

    in.LoadWord();
    std::uint32_t slot = literals[in.Peek() & FastLiteralMask];
    while (in.BytesLeft() >= FastInputBytes && pos < WindowSize - FastOutputRoom) {
        if (slot & PackedLiteral) {
            in.DropLowByte(slot);
            std::uint32_t next = literals[in.Peek() & FastLiteralMask];
            window[pos++] = static_cast<std::uint8_t>(PackedValue(slot));
            slot = next;
            if (slot & PackedLiteral) {
                in.DropLowByte(slot);
                next = literals[in.Peek() & FastLiteralMask];
                window[pos++] = static_cast<std::uint8_t>(PackedValue(slot));
                slot = next;
                if (slot & PackedLiteral) {
                    in.DropLowByte(slot);
                    in.LoadWord();
                    next = literals[in.Peek() & FastLiteralMask];
                    window[pos++] = static_cast<std::uint8_t>(PackedValue(slot));
                    slot = next;
                    continue;
                }
            }
        }
        // At least 26 bits are left: enough for any length code.
        if (slot & PackedNoCode) {
            slot = LookUpCode<false>(in, literals, PackedLiteralBits);
            if (slot & PackedLiteral) {
                in.DropLowByte(slot);
                window[pos++] = static_cast<std::uint8_t>(PackedValue(slot));
                in.LoadWord();
                slot = literals[in.Peek() & FastLiteralMask];
                continue;
            }
            if (HasNoCode(slot)) {
                result = uzCorrupt;
                break;
            }
            if (slot & PackedEnd) {
                in.DropLowByte(slot);
                result = uzOk;
                break;
            }
        }
        const unsigned length = TakeCode(in, slot) & 0xFFFF;
        in.LoadWord();
        slot = LookUpCode<false>(in, distances, distanceBits);
        if (HasNoCode(slot)) {
            result = uzCorrupt;
            break;
        }
        const unsigned distance = TakeCode(in, slot);
        in.LoadWord();
        slot = literals[in.Peek() & FastLiteralMask];

        const unsigned source = (pos - distance) & (WindowSize - 1);
        if (IsOneCopy<WindowSize>(pos, source, length)) {
            CopyInOnePiece(window, pos, source, length);
        } else if (source + length <= WindowSize) {
            CopyInWindow(window, pos, source, length);
        } else {
            // The source wraps at the window's end: two pieces.
            const unsigned first = WindowSize - source;
            CopyInWindow(window, pos, source, first);
            CopyInWindow(window, pos + first, 0, length - first);
        }
        pos += length;
    }
    Decoder.WinPos = static_cast<std::uint16_t>(pos);
    return result;
}

// Decodes the coded part of a block up to its end-of-block symbol. The flags
// are tested before every symbol; they change only when a new chunk is
// fetched, which DecodeFast never does.
BREVALIS_LOOP_TARGET int DecodeCodes(BitReader& in, const BlockCodes& codes) {
    for (;;) {
        if (Decoder.AbortRequested) return uzAborted;
        if (Decoder.InputExhausted) return uzInputError;
        const bool roomy = in.BytesLeft() >= FastInputBytes &&
                           Decoder.WinPos < WindowSize - FastOutputRoom &&
                           codes.Literals.Bits == PackedLiteralBits;
        const int result = roomy ? DecodeFast(in, codes) : DecodeSlow(in, codes);
        if (result != KeepDecoding) return result;
    }
}
