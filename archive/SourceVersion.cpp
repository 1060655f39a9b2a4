/*
 * Holds the single definition that the header's extern declaration refers to.
 */
#include "archive/SourceVersion.h"

std::uint32_t SourceVersion = 0;
