// The character record that an EventData carries when its hasChara byte is not 0.
#pragma once

#include <cstdint>
#include <string>

#include "archive/RecordArena.h"
#include "archive/SaveBuffer.h"

// Members in declaration order. The game gives them their meaning; the tool only fills
// defaults for fields an old version lacks, keeps `mode` in range and turns valueP to
// valueR of versions up to 12 from floats into integers.
// Its text takes its memory from the allocator it is made with.
struct CharaData {
  using allocator_type = RecordMemory;
  CharaData() = default;
  explicit CharaData(const allocator_type& allocator) : text(allocator) {}

  float realA = 0.0f;
  std::uint32_t valueA = 0;
  float realB = 0.0f;
  std::uint32_t valueB = 0;  // valueB to valueE: from version 8 on
  std::uint32_t valueC = 0;
  float realC = 0.0f;
  std::uint32_t valueD = 0;
  std::uint8_t byteA = 0;
  std::uint32_t valueE = 0;
  std::uint32_t valueF = 0;  // from version 23 on; stands right after realB in the stream
  std::uint32_t mode = 0;    // always 0 to 3 after a read
  float realD = 0.0f;
  float realE = 0.0f;
  std::uint32_t valueG = 0;
  std::uint32_t valueH = 0;
  std::uint32_t valueI = 0;
  std::uint32_t valueJ = 0;
  std::uint32_t valueK = 0;
  std::uint8_t byteB = 0;
  float realF = 0.0f;
  std::uint32_t valueL = 0;
  std::uint32_t valueM = 0;
  std::uint32_t valueN = 0;
  std::uint8_t byteC = 0;
  SaveQuad quadA{};
  SavePair pairA{};
  std::uint32_t valueO = 0;
  std::uint8_t byteD = 0;
  std::uint8_t byteE = 0;
  std::int32_t valueP = 0;  // valueP to valueR: stored as f32 before version 13
  std::int32_t valueQ = 0;
  std::int32_t valueR = 0;
  std::uint32_t valueS = 0;
  std::uint32_t valueT = 0;
  SaveQuad quadB{};
  SavePair pairB{};
  std::uint32_t valueU = 0;
  std::uint32_t valueV = 0;
  RecordString text;
  std::uint32_t valueW = 0;
};

// Reads one CharaData at the cursor in the buffer's SourceVersion; raises ConversionError when the
// data ends before the record does.
void ReadCharaData(CSaveBuffer& buffer, CharaData& record);
// Appends the record in the version-35 layout.
void WriteCharaData(CSaveBuffer& buffer, const CharaData& record);
