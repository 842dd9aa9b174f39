#pragma once

#include <cstddef>
#include <string>

namespace metadata {

// The description ('desc' tag) of an ICC profile: the ASCII text of a version 2
// 'desc' record or the first (preferably English) text of a version 4 'mluc'
// record, as UTF-8. Empty when the profile holds none or is malformed; every
// offset and count is checked against size.
std::string iccDescription(const unsigned char* data, std::size_t size);

}  // namespace metadata
