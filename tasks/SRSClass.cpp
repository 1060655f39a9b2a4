#include "tasks/SRSClass.h"

#include <new>
#include <string>
#include <type_traits>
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

namespace {

// Reads a task object's header, within its part, and calls
// make(std::type_identity<T>{}, classId, headerValue) with the class that its ClassID names,
// to read the rest. An invalid ClassID raises ConversionError.
template <typename Make>
void ReadObjectOfClass(CSaveBuffer& buffer, std::size_t index, Make make) {
  ReadPart part(buffer, "task object", index);
  const std::uint32_t v = buffer.SourceVersion();
  const std::size_t classIdAt = buffer.Cursor();
  std::uint8_t classId = buffer.ReadU8("ClassID");
  if (v >= kShiftedClassIdAdded && v < kShiftedClassIdDropped) {
    classId = static_cast<std::uint8_t>(classId - 1);  // other saves: the ClassID as it is
  }
  part.Detail("ClassID", classId);
  const std::uint32_t headerValue =
      v >= kHeaderValueAdded ? buffer.ReadU32("header value") : 0;  // older saves: 0
  switch (classId) {
    case kNullClassId:
      return make(std::type_identity<CSRSClassNull>{}, classId, headerValue);
    case kWindowTaskClassId:
      return make(std::type_identity<CSRSClassTemplate<CTaskSRSWindow>>{}, classId, headerValue);
    default:
      buffer.Fail(ReadProblem::kUnknownClassId, "ClassID", classIdAt, classId);
  }
}

}  // namespace

boost::shared_ptr<CSRSClass> ReadClassObject(CSaveBuffer& buffer, std::size_t index) {
  boost::shared_ptr<CSRSClass> object;
  ReadObjectOfClass(
      buffer, index,
      [&]<typename T>(std::type_identity<T>, std::uint8_t classId, std::uint32_t headerValue) {
        const RecordAllocator<T> memory(buffer.Records());
        if constexpr (std::is_constructible_v<T, CSaveBuffer&>) {
          object = boost::allocate_shared<T>(memory, buffer);
        } else {
          object = boost::allocate_shared<T>(memory);
        }
        object->classId = classId;
        object->headerValue = headerValue;
      });
  return object;
}

void ReadPastClassObject(CSaveBuffer& buffer, std::size_t index) {
  ReadObjectOfClass(
      buffer, index, [&]<typename T>(std::type_identity<T>, std::uint8_t, std::uint32_t) {
        if constexpr (std::is_constructible_v<T, CSaveBuffer&>) {  // a class with data
          T object(buffer);
          // Its task stays in the load's memory, never destroyed; without one it goes at once.
          if (CRecordArena* const arena = buffer.Records().Arena(); arena && object.task) {
            using Held = decltype(object.task);
            ::new (arena->Allocate(sizeof(Held), alignof(Held))) Held(std::move(object.task));
          }
        }
      });
}
