#include "tasks/SRSClass.h"

#include <string>

#include "archive/SourceVersion.h"
#include "tool/Console.h"

namespace {

constexpr std::uint8_t kNullClassId = 0;
constexpr std::uint8_t kWindowTaskClassId = 1;

// Version 31, and only it, stores every ClassID one higher.
constexpr std::uint32_t kShiftedClassIdAdded = 31;
constexpr std::uint32_t kShiftedClassIdDropped = 32;
constexpr std::uint32_t kHeaderValueAdded = 33;

}  // namespace

void CSRSClass::Write(CSaveBuffer& buffer) const {
  buffer.WriteU8(static_cast<std::uint8_t>(classId));
  buffer.WriteU32(headerValue);
}

namespace {

// The ClassID and header value that open every object, under SourceVersion.
SRSObjectHeader ReadObjectHeader(CSaveBuffer& buffer) {
  std::uint8_t classId = buffer.ReadU8();
  if (SourceVersion >= kShiftedClassIdAdded && SourceVersion < kShiftedClassIdDropped) {
    classId = static_cast<std::uint8_t>(classId - 1);  // other saves: the ClassID as it is
  }
  SRSObjectHeader header;
  header.classId = classId;
  header.headerValue = SourceVersion >= kHeaderValueAdded ? buffer.ReadU32() : 0;  // older: 0
  return header;
}

[[noreturn]] void InvalidClassId(std::uint32_t classId) {
  console::PrintInvalidClassId(classId);
  throw ConversionError("invalid ClassID " + std::to_string(classId));
}

}  // namespace

boost::shared_ptr<CSRSClass> ReadClassObject(CSaveBuffer& buffer) {
  const SRSObjectHeader header = ReadObjectHeader(buffer);
  boost::shared_ptr<CSRSClass> object;
  switch (header.classId) {
    case kNullClassId:
      object = boost::allocate_shared<CSRSClassNull>(RecordAllocator(&RecordArena()));
      break;
    case kWindowTaskClassId:
      object = boost::allocate_shared<CSRSClassTemplate<CTaskSRSWindow>>(
          RecordAllocator(&RecordArena()), buffer);
      break;
    default:
      InvalidClassId(header.classId);
  }
  object->classId = header.classId;
  object->headerValue = header.headerValue;
  return object;
}

SRSObjectHeader ReadAndDropClassObject(CSaveBuffer& buffer) {
  SRSObjectHeader header = ReadObjectHeader(buffer);
  switch (header.classId) {
    case kNullClassId:
      break;
    case kWindowTaskClassId:
      header.taskId = CSRSClassTemplate<CTaskSRSWindow>(buffer, false).taskId;
      break;
    default:
      InvalidClassId(header.classId);
  }
  return header;
}
