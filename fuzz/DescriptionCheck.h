// What must hold of --inspect for any bytes: they are described, with the outcome their load
// comes to; and, where the JSON is parsed back, it is valid and every part of the outline of
// a save that loads lies within them.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns when it holds; otherwise says what failed on standard error and aborts. `parse`
// parses the description back, which takes longer than describing.
void CheckDescription(const std::uint8_t* data, std::size_t size, bool parse = true);
