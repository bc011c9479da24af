// The platform-neutral helpers; folders and links are in test_files_<platform>.cc.
#include "test_files.h"

#include "convert/file_ops.h"

#include <cstdio>
#include <cstring>

// Composes WAV bytes from small vectors: little-endian numbers and ASCII tags are joined with
// operator+, then wrapped as chunks and a RIFF or RF64 file. The two expected headers are spelled
// out field by field instead of through chunk or format_body, so a slip in those cannot shift the
// expectation too. The file functions at the end each use a stream of their own.
bytes le16(std::uint32_t value) {
    return bytes{static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
}

bytes le32(std::uint32_t value) {
    return bytes{static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                 static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
}

// Low half first: 0x100000002 gives 02 00 00 00 01 00 00 00.
bytes le64(std::uint64_t value) {
    return le32(static_cast<std::uint32_t>(value)) + le32(static_cast<std::uint32_t>(value >> 32));
}

bytes operator+(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bytes text(const char *ascii) {
    return bytes(ascii, ascii + std::strlen(ascii));
}

bytes chunk_header(const char *id, std::uint32_t size) {
    return text(id) + le32(size);
}

bytes chunk(const char *id, const bytes &body) {
    bytes out = chunk_header(id, static_cast<std::uint32_t>(body.size())) + body;
    // The pad byte stays out of the stated size: a 3-byte body states 3 but takes 8 + 3 + 1 = 12
    // bytes.
    if (body.size() % 2 == 1) {
        out.push_back(0);
    }
    return out;
}

bytes format_body(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                  std::uint32_t block_align) {
    // The byte rate comes from block_align, not from channels and bits, so a test can state values
    // that disagree.
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * block_align) + le16(block_align) + le16(bits);
}

bytes riff(const bytes &chunks, std::uint32_t riff_size) {
    return text("RIFF") + le32(riff_size) + text("WAVE") + chunks;
}

bytes rf64(const char *id, const bytes &chunks) {
    return text(id) + le32(0xFFFFFFFF) + text("WAVE") + chunks;
}

bytes ds64_body(std::uint64_t riff_size, std::uint64_t data_size, std::uint64_t sample_count) {
    return le64(riff_size) + le64(data_size) + le64(sample_count) + le32(0);
}

bytes canonical_wav(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, const bytes &data) {
    const bytes chunks = chunk("fmt ", format_body(1, channels, rate, bits, channels * bits / 8)) +
                         chunk_header("data", static_cast<std::uint32_t>(data.size())) + data;
    // The 4 is "WAVE": 30 data bytes make chunks 24 + 8 + 30 = 62 bytes and the RIFF size 66. Odd
    // data gets no pad byte here.
    return riff(chunks, static_cast<std::uint32_t>(chunks.size() + 4));
}

bytes expected_header(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t data_size) {
    // 36 is "WAVE" (4), the whole fmt chunk (24) and the data header (8).
    return text("RIFF") + le32(data_size + 36) + text("WAVE") + text("fmt ") + le32(16) + le16(tag) +
           le16(channels) + le32(rate) + le32(rate * channels * 2) + le16(channels * 2) + le16(16) +
           text("data") + le32(data_size);
}

bytes expected_rf64_header(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate,
                           std::uint64_t data_size, std::uint64_t frames) {
    // 72 is "WAVE" (4), the whole ds64 chunk (36), the fmt chunk (24) and the data header (8).
    return text("RF64") + le32(0xFFFFFFFF) + text("WAVE") + text("ds64") + le32(28) + le64(72 + data_size) +
           le64(data_size) + le64(frames) + le32(0) + text("fmt ") + le32(16) + le16(tag) + le16(channels) +
           le32(rate) + le32(rate * channels * 2) + le16(channels * 2) + le16(16) + text("data") + le32(0xFFFFFFFF);
}

bytes top_two_bytes(const bytes &samples24) {
    bytes out;
    // Cuts without rounding: 11 22 33 gives 22 33. One or two bytes left over at the end are
    // dropped.
    for (std::size_t i = 0; i + 3 <= samples24.size(); i += 3) {
        out.push_back(samples24[i + 1]);
        out.push_back(samples24[i + 2]);
    }
    return out;
}

void write_file(const std::string &path, const bytes &content) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return;
    }
    if (!content.empty()) {
        std::fwrite(content.data(), 1, content.size(), file);
    }
    std::fclose(file);
}

bool read_file(const std::string &path, bytes *content) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    // Cleared only after the open succeeds; on false, the caller's bytes stay as they were.
    content->clear();
    unsigned char block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        content->insert(content->end(), block, block + got);
    }
    std::fclose(file);
    return true;
}

int write_sparse_file(const std::string &path, const std::vector<file_piece> &pieces) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return -1;
    }
    int status = 0;
    for (const file_piece &piece : pieces) {
        if (seek_to(file, piece.offset) != 0 ||
            std::fwrite(piece.content.data(), 1, piece.content.size(), file) != piece.content.size()) {
            status = -1;
        }
    }
    // Buffered bytes may leave the process only on closing, so a full disk can first show here.
    if (std::fclose(file) != 0) {
        status = -1;
    }
    return status;
}
