// The time-keyed key of the one-time password and of the parameter string: the local
// date and time to the minute, interleaved with two fixed key pieces. The tool, the dial
// helper and the cloud service each build it from their own clock, so its layout is
// binding to the character.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace zrkq {

// Day (2 digits), key1, minute (2), year (4), key2, hour (2, 24-hour clock), month (2),
// each number zero-padded to its width (of a larger one, its lower digits). With
// 13-character pieces the key has 38 characters. The result is built in one buffer of
// its final size, so that no reallocation leaves a copy of the pieces behind: the
// caller wipes it.
std::u16string BuildTimeKey(const TLocalTime& t, std::u16string_view key1, std::u16string_view key2);

}  // namespace zrkq
