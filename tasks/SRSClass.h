// The serialized task objects at the end of a VariableData record: each opens with a
// one-byte ClassID (and, from version 33 on, a u32 header value) and then the data of
// its class. They are read only to get past their bytes. Objects, windows and actions take
// the memory of the buffer's reads, the load's, with the records that hold them.
#pragma once

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "archive/RecordArena.h"
#include "archive/SaveBuffer.h"
#include "tasks/TaskSRSWindow.h"

constexpr std::uint32_t kDefaultTaskId = 50001;
constexpr std::uint32_t kNoTaskMarker = 0xFFFFFFFF;  // a template payload that holds no task
constexpr std::int32_t kFixedIdThreshold = 60000;    // windows with valueD from here on ...
constexpr std::uint32_t kFixedAssignedId = 88;       // ... take this assignedId

class CSRSClass {
 public:
  CSRSClass(const CSRSClass&) = delete;
  CSRSClass& operator=(const CSRSClass&) = delete;
  virtual ~CSRSClass() = default;

  // Appends the object header in the newest layout: the ClassID byte, then the header value.
  virtual void Write(CSaveBuffer& buffer) const;
  virtual bool EnsureTask() = 0;
  virtual void ReleaseTask() = 0;

  std::uint32_t classId = 0;  // set by ReadClassObject
  std::uint32_t taskId = kDefaultTaskId;
  std::uint32_t headerValue = 0;  // set by ReadClassObject; 0 before version 33

 protected:
  CSRSClass() = default;
};

// ClassID 0: an empty placeholder with no data.
class CSRSClassNull : public CSRSClass {
 public:
  bool EnsureTask() override { return false; }
  void ReleaseTask() override {}
};

// ClassID 1 (with T = CTaskSRSWindow): a task id and, unless it is kNoTaskMarker, the task.
template <typename T>
class CSRSClassTemplate : public CSRSClass {
 public:
  explicit CSRSClassTemplate(CSaveBuffer& buffer);
  ~CSRSClassTemplate() override { CSRSClassTemplate::ReleaseTask(); }

  // Only a template without a task can be written: T has no stream writer, and a stream
  // with the task's fields left out could not be read back.
  void Write(CSaveBuffer& buffer) const override;
  bool EnsureTask() override { return false; }
  void ReleaseTask() override { task.reset(); }

  boost::shared_ptr<T> task;  // the template is its only owner
};

// Reads one object, the `index`th of its list, in the buffer's SourceVersion. An invalid
// ClassID raises ConversionError; a recording trace holds it as kUnknownClassId.
boost::shared_ptr<CSRSClass> ReadClassObject(CSaveBuffer& buffer, std::size_t index = 0);
// The same, to get past the object: it is read into a local object, with the same reads and
// checks, and its task (the window, with its actions) is left in the memory of the load that
// reads, never destroyed, as nothing of it is written; a read with no load's memory frees it
// at once.
void ReadPastClassObject(CSaveBuffer& buffer, std::size_t index);

template <typename T>
CSRSClassTemplate<T>::CSRSClassTemplate(CSaveBuffer& buffer) {
  const std::uint32_t first = buffer.ReadU32("task id");
  if (first == kNoTaskMarker) {
    taskId = buffer.ReadU32("task id");
    return;
  }
  taskId = first;
  boost::shared_ptr<T> read =
      boost::allocate_shared<T>(RecordAllocator<T>(buffer.Records()), buffer);
  read->assignedId =
      static_cast<std::int32_t>(read->valueD) < kFixedIdThreshold ? first : kFixedAssignedId;
  task = std::move(read);  // no count taken and given back
}

template <typename T>
void CSRSClassTemplate<T>::Write(CSaveBuffer& buffer) const {
  if (task) throw std::logic_error("a task object that holds a task cannot be written");
  CSRSClass::Write(buffer);
  buffer.WriteU32(kNoTaskMarker);
  buffer.WriteU32(taskId);
}
