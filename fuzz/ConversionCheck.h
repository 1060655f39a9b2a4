// What must hold for any bytes taken as a save file: the load either refuses them (with
// its message, or with ConversionError) or succeeds; and when it succeeds, the converted
// save loads again and converts to the very same bytes, whatever file was loaded before; and
// the inspector describes them.
// Shared by the fuzzer and by the replay of the inputs it once broke on.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns when the property holds; otherwise says which part failed on standard error
// and aborts, which is how a fuzzer or a test sees it. Any exception other than
// ConversionError escapes: bad data must be reported as a conversion error.
void CheckConversion(const std::uint8_t* data, std::size_t size);

// The same for --inspect: any bytes are described, and, with `parse`, as JSON that parses
// back, every part of the outline of a save that loads lying within them.
void CheckInspection(const std::uint8_t* data, std::size_t size, bool parse = true);
