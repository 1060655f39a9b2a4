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

boost::shared_ptr<CSRSClass> ReadClassObject(CSaveBuffer& buffer) {
  std::uint8_t classId = buffer.ReadU8();
  if (SourceVersion >= kShiftedClassIdAdded && SourceVersion < kShiftedClassIdDropped) {
    classId = static_cast<std::uint8_t>(classId - 1);  // other saves: the ClassID as it is
  }
  const std::uint32_t headerValue =
      SourceVersion >= kHeaderValueAdded ? buffer.ReadU32() : 0;  // older saves: 0

  boost::shared_ptr<CSRSClass> object;
  switch (classId) {
    case kNullClassId:
      object = boost::allocate_shared<CSRSClassNull>(RecordAllocator(&RecordArena()));
      break;
    case kWindowTaskClassId:
      object = boost::allocate_shared<CSRSClassTemplate<CTaskSRSWindow>>(
          RecordAllocator(&RecordArena()), buffer);
      break;
    default:
      console::PrintInvalidClassId(classId);
      throw ConversionError("invalid ClassID " + std::to_string(classId));
  }
  object->classId = classId;
  object->headerValue = headerValue;
  return object;
}
