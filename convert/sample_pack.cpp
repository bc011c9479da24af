#include "sample_pack.h"

void pack_24_to_16(const unsigned char *__restrict input, unsigned char *__restrict output,
                   std::size_t sample_count) {
    for (std::size_t i = 0; i < sample_count; ++i) {
        output[2 * i] = input[3 * i + 1];
        output[2 * i + 1] = input[3 * i + 2];
    }
}
