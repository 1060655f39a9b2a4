/*
 * Reads one serialized task object: its header first, then the class the ClassID selects, whose
 * constructor takes the rest from the same buffer. ReadPastClassObject uses this only to move the
 * cursor.
 */
#include "tasks/SRSClass.h"

#include <new>
#include <string>
#include <utility>

#include "archive/SaveVersions.h"

namespace {

constexpr std::uint8_t kNullClassId = 0;
constexpr std::uint8_t kWindowTaskClassId = 1;

}  // namespace

void CSRSClass::Write(CSaveBuffer& buffer) const {
  buffer.WriteU8(static_cast<std::uint8_t>(classId));
  buffer.WriteU32(headerValue);
}

boost::shared_ptr<CSRSClass> ReadClassObject(CSaveBuffer& buffer, std::size_t index) {
  ReadPart part(buffer, "task object", index);
  const std::uint32_t v = buffer.SourceVersion();
  // Kept for the failure below, which happens after the header value has been read.
  const std::size_t classIdAt = buffer.Cursor();
  std::uint8_t classId = buffer.ReadU8("ClassID");
  if (v >= kShiftedClassIdAdded && v < kShiftedClassIdDropped) {
    // Version 31 stores the id one higher: 2 becomes 1, while 0 wraps to 255 and fails as unknown.
    classId = static_cast<std::uint8_t>(classId - 1);  // other saves: the ClassID as it is
  }
  part.Detail("ClassID", classId);
  const std::uint32_t headerValue =
      v >= kHeaderValueAdded ? buffer.ReadU32("header value") : 0;  // older saves: 0

  boost::shared_ptr<CSRSClass> object;
  switch (classId) {
    case kNullClassId:
      object =
          boost::allocate_shared<CSRSClassNull>(RecordAllocator<CSRSClassNull>(buffer.Records()));
      break;
    case kWindowTaskClassId:
      object = boost::allocate_shared<CSRSClassTemplate<CTaskSRSWindow>>(
          RecordAllocator<CSRSClassTemplate<CTaskSRSWindow>>(buffer.Records()), buffer);
      break;
    default:
      buffer.Fail(ReadProblem::kUnknownClassId, "ClassID", classIdAt, classId);
  }
  object->classId = classId;
  object->headerValue = headerValue;
  return object;
}

void ReadPastClassObject(CSaveBuffer& buffer, std::size_t index) {
  boost::shared_ptr<CSRSClass> object = ReadClassObject(buffer, index);
  // The pointer moves into arena memory and its destructor never runs, so its count never drops
  // and the object stays. Without an arena, `object` frees it on return.
  if (CRecordArena* const arena = buffer.Records().Arena()) {
    using Held = boost::shared_ptr<CSRSClass>;
    ::new (arena->Allocate(sizeof(Held), alignof(Held))) Held(std::move(object));
  }
}
