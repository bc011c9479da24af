// Little-endian fields, read and written byte by byte so that neither the
// host's byte order nor alignment matters.
#pragma once

#include <cstdint>

// Assembles and splits unsigned fields with shifts on single bytes, the 64-bit pair working
// through the 32-bit pair, low half first. No length is checked: the caller provides the field's
// full 2, 4 or 8 bytes.
inline std::uint32_t read_u16le(const unsigned char *bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8);
}

inline std::uint32_t read_u32le(const unsigned char *bytes) {
    // Each byte is widened before its shift: left as a promoted signed int, 0x80 << 24 would not
    // fit.
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Bits above the low 16 are dropped silently: 0x12345 is stored as 45 23.
inline void write_u16le(unsigned char *bytes, std::uint32_t value) {
    bytes[0] = static_cast<unsigned char>(value & 0xFF);
    bytes[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

inline void write_u32le(unsigned char *bytes, std::uint32_t value) {
    bytes[0] = static_cast<unsigned char>(value & 0xFF);
    bytes[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
    bytes[2] = static_cast<unsigned char>((value >> 16) & 0xFF);
    bytes[3] = static_cast<unsigned char>((value >> 24) & 0xFF);
}

inline std::uint64_t read_u64le(const unsigned char *bytes) {
    // The high half becomes 64-bit first, since shifting a 32-bit value by 32 is undefined.
    return static_cast<std::uint64_t>(read_u32le(bytes)) | (static_cast<std::uint64_t>(read_u32le(bytes + 4)) << 32);
}

inline void write_u64le(unsigned char *bytes, std::uint64_t value) {
    write_u32le(bytes, static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
    write_u32le(bytes + 4, static_cast<std::uint32_t>(value >> 32));
}
