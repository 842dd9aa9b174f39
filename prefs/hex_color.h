#pragma once

#include <optional>
#include <string_view>

#include "engine/color.h"

// Parses a hexadecimal colour: "none" is fully transparent; otherwise an
// optional "#" and then RGB, ARGB, RRGGBB or AARRGGBB hex digits (alpha first,
// one-digit components doubled: "f" reads as "ff"); components are divided by
// 255. None for the empty string, any other length, or a character that is not
// a hex digit.
std::optional<orra::Color> colorFromHex(std::string_view text);
