/*
 * Feeds ReadClassObject hand-built streams and checks the object, the cursor and the failure
 * reports. The cases follow the header through its versions, then the two payload forms of the
 * window template, with and without a task, then writing back. Where a window is needed,
 * WindowStream supplies its bytes; the other templates use the payload that holds no task, so
 * their streams stay a few bytes long.
 */
#include "tasks/SRSClass.h"

#include <gtest/gtest.h>

#include <boost/pointer_cast.hpp>
#include <boost/weak_ptr.hpp>
#include <string>
#include <vector>

#include "archive/SaveVersions.h"
#include "testsupport/SaveWriter.h"

namespace {

using testsupport::ByteWriter;
using testsupport::Concat;
using testsupport::WindowModel;
using testsupport::WindowStream;
using WindowTemplate = CSRSClassTemplate<CTaskSRSWindow>;

// The marker takes the place of the task id, and the real id, 1234, follows it: 8 bytes in all.
const ByteWriter kNoTaskPayload = ByteWriter().U32(kNoTaskMarker).U32(1234);

// The same object takes 1 byte in version 32 and 5 in version 33. The older one must report a
// header value of 0, and both keep the default task id, as a null object stores none.
TEST(SRSClass, NullObjectBeforeAndFromVersion33) {
  CSaveBuffer before = ByteWriter().U8(0).ReaderFor(32);
  const boost::shared_ptr<CSRSClass> old = ReadClassObject(before);
  EXPECT_TRUE(before.AtEnd());
  ASSERT_TRUE(boost::dynamic_pointer_cast<CSRSClassNull>(old));
  EXPECT_EQ(old->classId, 0u);
  EXPECT_EQ(old->headerValue, 0u);
  EXPECT_EQ(old->taskId, kDefaultTaskId);
  EXPECT_FALSE(old->EnsureTask());

  CSaveBuffer from = ByteWriter().U8(0).U32(7).ReaderFor(33);
  const boost::shared_ptr<CSRSClass> current = ReadClassObject(from);
  EXPECT_TRUE(from.AtEnd());
  ASSERT_TRUE(boost::dynamic_pointer_cast<CSRSClassNull>(current));
  EXPECT_EQ(current->headerValue, 7u);
  EXPECT_EQ(current->taskId, kDefaultTaskId);
}

// Stored id 1 means the null class in version 31 but the window template in 30 and 32, so the
// shift must apply to that one version. The header value appears first in the case for 33.
TEST(SRSClass, ValidClassIdsByVersion) {
  struct Case {
    std::uint32_t version;
    ByteWriter header;
    std::uint32_t classId;
    std::uint32_t headerValue;
  } cases[] = {
      {30, ByteWriter().U8(0), 0, 0},
      {30, ByteWriter().U8(1), 1, 0},
      {31, ByteWriter().U8(1), 0, 0},
      {31, ByteWriter().U8(2), 1, 0},
      {32, ByteWriter().U8(1), 1, 0},
      {33, ByteWriter().U8(1).U32(9), 1, 9},
      {35, ByteWriter().U8(0).U32(0xFFFFFFFF), 0, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    ByteWriter stream = c.header;
    // Only the template has data behind its header; a null object ends there, and AtEnd below
    // would fail with extra bytes.
    if (c.classId == 1) stream.Raw(kNoTaskPayload);
    CSaveBuffer buffer = stream.ReaderFor(c.version);
    const boost::shared_ptr<CSRSClass> object = ReadClassObject(buffer);
    EXPECT_TRUE(buffer.AtEnd());
    EXPECT_EQ(object->classId, c.classId);
    EXPECT_EQ(object->headerValue, c.headerValue);
    if (c.classId == 1) {
      ASSERT_TRUE(boost::dynamic_pointer_cast<WindowTemplate>(object));
      EXPECT_EQ(object->taskId, 1234u);
    } else {
      EXPECT_TRUE(boost::dynamic_pointer_cast<CSRSClassNull>(object));
    }
  }
}

// The ClassID after the version-31 adjustment, recorded by a trace; nothing is printed.
TEST(SRSClass, InvalidClassIdFailsWithItsIdAndPlace) {
  struct Case {
    std::uint32_t version;
    std::uint8_t stored;
    std::int64_t classId;
  } cases[] = {{31, 0, 255}, {30, 2, 2}, {32, 255, 255}, {33, 100, 100}, {31, 3, 2}};
  // In version 31 a stored 0 wraps to 255 and a stored 3 becomes 2, the first id past the valid
  // ones. The reported id is the adjusted one, not the stored byte.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // The extra first byte puts the ClassID at offset 1, so the expected offset differs from 0.
    // The four bytes behind the id serve as the header value in version 33; without them that case
    // would fail for lack of data instead.
    CSaveBuffer buffer = ByteWriter().U8(0xEE).U8(c.stored).U32(0).ReaderFor(c.version);
    buffer.Skip(1);
    ReadTrace trace;
    buffer.SetTrace(&trace);
    testing::internal::CaptureStdout();
    EXPECT_THROW(ReadClassObject(buffer, 4), ConversionError);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(trace.failure);
    EXPECT_EQ(trace.failure->problem, ReadProblem::kUnknownClassId);
    EXPECT_EQ(trace.failure->count, c.classId);
    EXPECT_EQ(trace.failure->offset, 1u);
    EXPECT_EQ(trace.failure->field, "ClassID");
    EXPECT_EQ(trace.failure->path,
              std::vector<std::string>{"task object 4, ClassID " + std::to_string(c.classId)});
  }
}

// The header takes 1 + 4 bytes and the payload 8, so the cursor stops before 0x5A. EnsureTask must
// not create the missing task.
TEST(SRSClass, TemplateWithoutTask) {
  CSaveBuffer buffer = ByteWriter().U8(1).U32(0).Raw(kNoTaskPayload).U8(0x5A).Reader();
  const auto object = boost::dynamic_pointer_cast<WindowTemplate>(ReadClassObject(buffer));
  ASSERT_TRUE(object);
  EXPECT_EQ(buffer.Cursor(), 1u + 4u + 8u);
  EXPECT_EQ(object->taskId, 1234u);
  EXPECT_FALSE(object->task);
  EXPECT_FALSE(object->EnsureTask());
  EXPECT_FALSE(object->task);
}

// The comparison with the threshold is signed: 59999 keeps the task id 777 and 60000 gives 88.
// Read as unsigned, -1 would be 4294967295 and wrongly give 88. The template's own taskId stays as
// stored in every case.
TEST(SRSClass, AssignedIdFollowsValueD) {
  struct Case {
    std::uint32_t taskId;
    std::int32_t valueD;
    std::uint32_t assignedId;
  } cases[] = {{0, 6, 0},
               {777, kFixedIdThreshold - 1, 777},
               {777, kFixedIdThreshold, 88},
               {777, -1, 777},
               {777, 0x7FFFFFFF, 88},
               {777, INT32_MIN, 777}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.valueD);
    WindowModel window;
    window.valueD = c.valueD;
    CSaveBuffer buffer =
        ByteWriter().U8(1).U32(0).U32(c.taskId).Raw(WindowStream(kSaveVersion, window)).Reader();
    const auto object = boost::dynamic_pointer_cast<WindowTemplate>(ReadClassObject(buffer));
    ASSERT_TRUE(object && object->task);
    EXPECT_TRUE(buffer.AtEnd());
    EXPECT_EQ(object->taskId, c.taskId);
    EXPECT_EQ(object->task->valueD, c.valueD);
    EXPECT_EQ(object->task->assignedId, c.assignedId);
  }
}

TEST(SRSClass, ReleaseTaskDestroysTheWindow) {
  CSaveBuffer buffer =
      ByteWriter().U8(1).U32(0).U32(5).Raw(WindowStream(kSaveVersion, {})).Reader();
  const auto object = boost::dynamic_pointer_cast<WindowTemplate>(ReadClassObject(buffer));
  ASSERT_TRUE(object && object->task);
  // A weak pointer does not keep the window alive, so it expires only if the template held the
  // last reference.
  const boost::weak_ptr<CTaskSRSWindow> window = object->task;
  object->ReleaseTask();
  EXPECT_TRUE(window.expired());
}

// The null object comes from version 33, whose header has the written layout, so its bytes return
// unchanged. The template comes from version 32 and gains a header value of four 0 bytes: 1 + 4 +
// 8 = 13 bytes, ending in 1234 as D2 04 00 00.
TEST(SRSClass, WriteGivesTheNewestHeader) {
  CSaveBuffer in = ByteWriter().U8(0).U32(7).ReaderFor(33);
  const boost::shared_ptr<CSRSClass> null = ReadClassObject(in);
  CSaveBuffer out;
  null->Write(out);
  EXPECT_EQ(out.Bytes(), in.Bytes());

  CSaveBuffer templateIn = ByteWriter().U8(1).Raw(kNoTaskPayload).ReaderFor(32);
  const boost::shared_ptr<CSRSClass> noTask = ReadClassObject(templateIn);
  CSaveBuffer templateOut;
  noTask->Write(templateOut);
  EXPECT_EQ(templateOut.Bytes(), (std::vector<std::uint8_t>{0x01, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                                                            0xFF, 0xD2, 0x04, 0x00, 0x00}));
}

// The window has no stream writer: writing a template that holds one would lose it.
TEST(SRSClass, WriteRefusesATemplateThatHoldsAWindow) {
  CSaveBuffer buffer =
      ByteWriter().U8(1).U32(0).U32(5).Raw(WindowStream(kSaveVersion, {})).Reader();
  const boost::shared_ptr<CSRSClass> object = ReadClassObject(buffer);
  CSaveBuffer out;
  EXPECT_THROW(object->Write(out), std::logic_error);
  // The check for a task comes before the header is written, so a refused object leaves no partial
  // bytes in the output.
  EXPECT_TRUE(out.Bytes().empty());
}

// Cut anywhere in the header, the payload, the window or its actions.
TEST(SRSClass, TemplateCutShortRaisesConversionError) {
  const ByteWriter header = ByteWriter().U8(1).U32(3);
  const WindowModel window{
      .actions = {ByteWriter().U8(0).Fill(36).bytes(), ByteWriter().U8(129).Fill(17).bytes()}};
  const ByteWriter payload = ByteWriter().U32(5).Raw(WindowStream(kSaveVersion, window));
  const ByteWriter whole = Concat({header, payload});
  // Stops one byte short of the whole stream, which is read afterwards to show that the cut alone
  // caused the failures.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    CSaveBuffer cut = whole.Reader(length);
    EXPECT_THROW(ReadClassObject(cut), ConversionError) << "cut at " << length;
  }
  CSaveBuffer buffer = whole.Reader();
  EXPECT_TRUE(ReadClassObject(buffer));
  EXPECT_TRUE(buffer.AtEnd());

  const ByteWriter noTask = ByteWriter().U8(1).Raw(kNoTaskPayload);
  for (std::size_t length = 0; length < noTask.size(); ++length) {
    // Version 32 has no header value, so the cuts fall in the ClassID, the marker and the task id:
    // 9 bytes in all.
    CSaveBuffer cut = noTask.Reader(length, 32);
    EXPECT_THROW(ReadClassObject(cut), ConversionError) << "cut at " << length;
  }
}

}  // namespace
