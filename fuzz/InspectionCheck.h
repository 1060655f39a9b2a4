// What must hold of --inspect for any bytes: they are described, as JSON that parses back,
// and every part of the outline of a save that loads lies within them.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns when it holds; otherwise says what failed on standard error and aborts.
void CheckInspection(const std::uint8_t* data, std::size_t size);
