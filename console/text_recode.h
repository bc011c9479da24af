// The texts in a terminal's own character set, when it is neither UTF-8 nor
// Shift_JIS (EUC-JP, Latin-1...): converted once per run from their UTF-8
// twins.
#pragma once

#include <cstddef>

// Room for each converted piece of a text with its terminating zero: the
// longest UTF-8 piece is about 90 bytes, and no Japanese set spells a
// character in more bytes than UTF-8 does.
const std::size_t RECODED_TEXT_SIZE = 256;

// Converts each of the `count` NUL-terminated UTF-8 `texts` into the
// character set named `charset` (as the C library names it: "EUC-JP",
// "ISO-8859-1"), into `recoded[i]`, NUL-terminated, each character that has
// no form there as one '?' (Latin-1 has no Japanese): what remains are the
// set's own characters and the texts' line feeds, never a control the
// terminal would act on. Returns 1 when every text is converted, in a set
// that keeps ASCII as it is (the paths, the '?' and the progress line go out
// as they are); 0 otherwise: the set is unknown or moves ASCII, a text does
// not fit, or the platform has no such terminal (Windows). On 0, `recoded`
// holds nothing of use.
int recode_texts(const char *charset, const char *const texts[], int count, char (*recoded)[RECODED_TEXT_SIZE]);
