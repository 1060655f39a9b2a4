#include "tasks/SRSClass.h"

#include <string>

#include "archive/SourceVersion.h"
#include "tool/Console.h"

namespace {

constexpr std::uint8_t kNullClassId = 0;
constexpr std::uint8_t kWindowTaskClassId = 1;

constexpr std::uint32_t kShiftedClassIdVersion = 31;  // stores every ClassID one higher
constexpr std::uint32_t kHeaderValueVersion = 33;     // first version with the header value

}  // namespace

void CSRSClass::Write(CSaveBuffer& buffer) const {
  buffer.WriteU8(static_cast<std::uint8_t>(classId));
  buffer.WriteU32(headerValue);
}

boost::shared_ptr<CSRSClass> ReadClassObject(CSaveBuffer& buffer) {
  std::uint8_t classId = buffer.ReadU8();
  if (SourceVersion == kShiftedClassIdVersion) classId = static_cast<std::uint8_t>(classId - 1);
  const std::uint32_t headerValue = SourceVersion >= kHeaderValueVersion ? buffer.ReadU32() : 0;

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
