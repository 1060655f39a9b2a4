// The save-data versions: the newest one, and every version in which a layout changed.
// Readers compare the version of the file being read (CSaveBuffer::SourceVersion) with
// these names only; a new version adds its name here and raises kSaveVersion.
#pragma once

#include <cstdint>

constexpr std::uint16_t kSaveMagic = 5;     // first field of every save file
constexpr std::uint32_t kSaveVersion = 35;  // the version written, and the newest one read

// The top level of a save file.
constexpr std::uint32_t kTopFlagsAdded = 14;  // flagA, flagB
constexpr std::uint32_t kTopValueHAdded = 20;
constexpr std::uint32_t kTopByteBAdded = 21;
constexpr std::uint32_t kTopCountedListDropped = 27;  // the counted u32 list after byteB
constexpr std::uint32_t kTopValueGAdded = 28;
constexpr std::uint32_t kTopValueAMoved = 34;  // from after valueG to after the variables

// EventData.
constexpr std::uint32_t kEventFlagAAdded = 3;
constexpr std::uint32_t kEventFlagBAdded = 10;
constexpr std::uint32_t kEventValueMapAdded = 12;
constexpr std::uint32_t kEventFlagDAdded = 21;  // with a byte before it, which version 26 drops
constexpr std::uint32_t kEventFlagCAdded = 22;  // in the same version the pair before pairC goes
constexpr std::uint32_t kEventValueFAdded = 24;
constexpr std::uint32_t kEventPairBeforePairBDropped = 25;
constexpr std::uint32_t kEventByteBeforeFlagDDropped = 26;
constexpr std::uint32_t kEventSixValuesDropped = 35;  // six u32 after the value list

// CharaData.
constexpr std::uint32_t kCharaRealFAdded = 4;           // realF, valueL, valueM
constexpr std::uint32_t kCharaModeAdded = 6;            // mode to byteB
constexpr std::uint32_t kCharaValueBAdded = 8;          // valueB to valueE
constexpr std::uint32_t kCharaFloatValuesDropped = 13;  // valueP to valueR were f32 before
constexpr std::uint32_t kCharaValueFAdded = 23;

// The window task.
constexpr std::uint32_t kWindowRealsAdded = 15;  // realA, realB
constexpr std::uint32_t kWindowThreeFloatsDropped = 16;
constexpr std::uint32_t kWindowTextBAdded = 29;  // with a u32 before it; an old text and byte go

// The window actions.
constexpr std::uint32_t kFrameAnimNameAdded = 5;  // and five fields before it go
constexpr std::uint32_t kScrollRealsAdded = 11;   // realG to realJ
constexpr std::uint32_t kRotateRealsAdded = 15;   // realA to realD
constexpr std::uint32_t kWaveRealsAdded = 16;     // realB to realD
constexpr std::uint32_t kWaveByteAAdded = 19;
constexpr std::uint32_t kSimpleTextStyleDropped = 20;  // the stored text style; a text instead

// The task object header.
constexpr std::uint32_t kShiftedClassIdAdded = 31;  // version 31, and only it, stores ClassID + 1
constexpr std::uint32_t kShiftedClassIdDropped = 32;
constexpr std::uint32_t kHeaderValueAdded = 33;
