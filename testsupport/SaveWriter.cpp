/*
 * Builds the bytes of test saves in the layout of a chosen version, along with the bytes a correct
 * conversion of them should give. GenerateSave draws a SaveModel from a seeded generator,
 * ComposeSave writes it out through the Put functions, and ExpectedConversion first applies the
 * defaults and losses of the old version to a model and then sends that through ComposeSave as
 * well. Window actions and task objects are made as finished byte strings for one version, so a
 * model that holds objects must be composed for the version they were made for. The version limits
 * are written as plain numbers and have to agree with the reader's.
 */
#include "testsupport/SaveWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <random>

namespace testsupport {

// ---------------------------------------------------------------- task objects

Bytes WindowActionStream(std::uint8_t typeId, std::uint32_t v, const std::string& text) {
  // The id comes first, then as many filler bytes as the action's fields take in version v. The
  // sizes are sums of field widths: Move has nine 4-byte fields, so 36. A size that is off by one
  // shifts everything after this action.
  ByteWriter w;
  w.U8(typeId);
  switch (typeId) {
    case 0:
      w.Fill(36);
      break;  // Move
    case 1:
    case 13:
      w.Fill(16);
      break;  // Alpha, Mozaic
    case 2:
    case 4:
      w.Fill(28);
      break;  // Stretch, Shake
    case 3:
      // One u32 and two f32 make 12; version 15 adds four f32, 16 bytes more.
      w.Fill(v < 15 ? 12 : 28);
      break;  // Rotate
    case 5:
    case 129:
      // One f32 at first, three more from version 16, one byte more from version 19. Version 17
      // thus gives 16 bytes.
      w.Fill(v < 16 ? 4 : v < 19 ? 16 : 17);
      break;  // Wave
    case 6:
      w.Fill(v < 11 ? 28 : 44);
      break;  // Scroll
    case 7:
      w.Fill(41);
      break;  // Flash
    case 8:
      // Four u32 and a byte stand before the text, two dropped u32 after it.
      w.Fill(17).String(text).Fill(8);
      break;  // Video
    case 9:
      w.Fill(17);
      break;  // Change
    case 10:  // FrameAnim
      if (v < 5) {
        // Six u32 and one byte, with no text, so the text argument goes unused here.
        w.Fill(25);
      } else {
        w.Fill(8).String(text);
      }
      break;
    case 11:
      w.Fill(52);
      break;  // SrcMove
    case 12:
      w.Fill(12);
      break;  // ZMove
    case 14:
      w.Fill(25);
      break;  // Spiral
    case 131:
    case 133:
      break;   // Shutter, Triangle: no data
    case 134:  // SimpleText
      if (v < 20) {
        // The 72 bytes stand for the stored text style, and the one text after it is the second
        // text of later versions.
        w.Fill(72).String(text);
      } else {
        // The added "2" makes the two texts differ, even when text is empty.
        w.String(text).String(text + "2");
      }
      break;
    default:
      break;  // no action: the id stands alone
  }
  return w.bytes();
}

Bytes WindowStream(std::uint32_t v, const WindowModel& window) {
  ByteWriter w;
  // Mostly distinct constants, so that a field read from the wrong place shows up as a wrong
  // value. Of the numbers before the texts, only valueD comes from the model.
  w.U32(0x11).U8(0x22).U8(0x33).U32(0x44).U32(0x55);
  w.U32(static_cast<std::uint32_t>(window.valueD));
  w.U32(0x66).U32(0x77).U32(0x88);
  if (v >= 15) w.F32(1.5f).F32(2.5f);
  w.F32(3.5f);
  if (v < 16) w.F32(4.5f).F32(5.5f).F32(6.5f);
  w.U32(0x99).U32(0xAA).U32(0xBB).U32(0xCC);
  w.String(window.textA);
  if (v >= 29) w.U32(0xDD).String(window.textB);
  w.String(window.textC);
  w.U32(0xEE).U32(0xFF);
  w.Fill(16);
  // Before version 29 a text and a byte stand here; from then on they are gone, and a u32 and
  // textB stand further up instead.
  if (v < 29) w.String("old").U8(0x12);
  // The count is a single byte, so a window can announce at most 255 actions. Their bytes follow
  // with nothing between them, which is why each action must have its exact size.
  w.U8(static_cast<std::uint32_t>(window.actions.size()));
  for (const Bytes& action : window.actions) w.Raw(action);
  return w.bytes();
}

namespace {

ByteWriter ObjectHeader(std::uint32_t v, std::uint8_t classId, std::uint32_t headerValue) {
  ByteWriter w;
  // In version 31 a null object's 0 becomes 1 and a template's 1 becomes 2. The header value below
  // exists from version 33 on and is ignored for older ones.
  w.U8(v == 31 ? static_cast<std::uint8_t>(classId + 1) : classId);  // version 31 stores id + 1
  if (v >= 33) w.U32(headerValue);
  return w;
}

}  // namespace

Bytes NullObject(std::uint32_t v, std::uint32_t headerValue) {
  return ObjectHeader(v, 0, headerValue).bytes();
}

Bytes EmptyTemplateObject(std::uint32_t v, std::uint32_t taskId, std::uint32_t headerValue) {
  // 0xFFFFFFFF in the place where a window has its task id marks the template as empty; the real
  // task id comes after it and no window data follows.
  return ObjectHeader(v, 1, headerValue).U32(0xFFFFFFFF).U32(taskId).bytes();
}

Bytes WindowTemplateObject(std::uint32_t v, std::uint32_t taskId, const WindowModel& window) {
  // taskId must not be 0xFFFFFFFF, as that value opens the empty form above. The header value is 0
  // for windows.
  return ObjectHeader(v, 1, 0).U32(taskId).Raw(WindowStream(v, window)).bytes();
}

// ---------------------------------------------------------------- records

namespace {

void PutBools(ByteWriter& w, const BoolSequence& bools) {
  // The count is in flags, not bytes, so a reader can tell how much of the last byte is used. No
  // flags at all leaves just the count.
  w.U16(static_cast<std::uint32_t>(bools.size()));
  for (std::size_t i = 0; i < bools.size(); i += 8) {
    // The first flag goes into the lowest bit: true, false, true gives 0x05. Ten flags take two
    // bytes, and the six unused high bits of the second stay 0.
    std::uint32_t byte = 0;
    for (std::size_t bit = 0; bit < 8 && i + bit < bools.size(); ++bit) {
      if (bools[i + bit]) byte |= 1u << bit;
    }
    w.U8(byte);
  }
}

void PutVariables(ByteWriter& w, const Variables& record) {
  const VariableData& d = record.data;
  // Counts are u16, so a list may have at most 65535 items; 65536 would be written as 0 with all
  // its items still behind it. Inner lists carry their own counts in the same way.
  w.U16(static_cast<std::uint32_t>(d.integers.size()));
  for (std::uint32_t value : d.integers) w.U32(value);
  w.U16(static_cast<std::uint32_t>(d.strings.size()));
  for (std::string_view text : d.strings) w.String(std::string(text));
  PutBools(w, d.flags);
  w.U16(static_cast<std::uint32_t>(d.integerArrays.size()));
  for (const auto& list : d.integerArrays) {
    w.U16(static_cast<std::uint32_t>(list.size()));
    for (std::uint32_t value : list) w.U32(value);
  }
  w.U16(static_cast<std::uint32_t>(d.stringArrays.size()));
  for (const auto& list : d.stringArrays) {
    w.U16(static_cast<std::uint32_t>(list.size()));
    for (std::string_view text : list) w.String(std::string(text));
  }
  w.U16(static_cast<std::uint32_t>(d.flagArrays.size()));
  for (const auto& bools : d.flagArrays) PutBools(w, bools);
  w.U16(static_cast<std::uint32_t>(record.objects.size()));
  // The objects are ready-made bytes and go in unchanged; the version they were built for is not
  // checked here.
  for (const Bytes& object : record.objects) w.Raw(object);
}

void PutChara(ByteWriter& w, std::uint32_t v, const CharaData& c, const StoredFloats& floats) {
  w.F32(c.realA).U32(c.valueA).F32(c.realB);
  // Fields are written in stored order, which differs from the order of their letters: valueF,
  // added last, stands before the group from version 8.
  if (v >= 23) w.U32(c.valueF);
  if (v >= 8) w.U32(c.valueB).U32(c.valueC).F32(c.realC).U32(c.valueD).U8(c.byteA).U32(c.valueE);
  if (v >= 6) {
    w.U32(c.mode).F32(c.realD).F32(c.realE);
    w.U32(c.valueG).U32(c.valueH).U32(c.valueI).U32(c.valueJ).U32(c.valueK).U8(c.byteB);
  }
  if (v >= 4) w.F32(c.realF).U32(c.valueL).U32(c.valueM);
  w.U32(c.valueN).U8(c.byteC).Raw(c.quadA).Raw(c.pairA).U32(c.valueO).U8(c.byteD).U8(c.byteE);
  // Before version 13 the three positions are f32. A test may pass its own floats, such as
  // fractions, in place of the record's whole numbers; from version 13 on they are ignored and the
  // record's integers are written.
  if (v < 13 && floats) {
    for (float stored : *floats) w.F32(stored);
  } else {
    for (std::int32_t position : {c.valueP, c.valueQ, c.valueR}) {
      if (v >= 13) {
        w.U32(static_cast<std::uint32_t>(position));
      } else {
        w.F32(static_cast<float>(position));  // exact for the values the generator picks
      }
    }
  }
  w.U32(c.valueS).U32(c.valueT).Raw(c.quadB).Raw(c.pairB).U32(c.valueU).U32(c.valueV);
  w.String(c.text).U32(c.valueW);
}

void PutEvent(ByteWriter& w, std::uint32_t v, const EventData& e,
              const std::optional<Bytes>& charaStream = std::nullopt) {
  w.U32(e.valueA).U32(e.kind).U32(e.valueB).F32(e.realA).U32(e.valueC).U32(e.valueD);
  w.Raw(e.pairA);
  // Dropped fields get nonzero filler, with another byte value for each, so that a reader which
  // takes them for live data gets a recognisable wrong value.
  if (v < 25) w.Fill(8, 0x5A);  // a pair that later versions dropped
  w.Raw(e.pairB).Raw(e.pairD);
  if (v < 22) w.Fill(8, 0x5B);  // another dropped pair
  w.Raw(e.pairC).Raw(e.pairE).U32(e.valueE);
  if (v >= 24) w.U32(e.valueF);
  w.U32(e.valueG).U32(e.valueH).U32(e.valueI).U32(e.valueJ);
  w.U8(e.byteA).U8(e.byteB).U8(e.byteC).U8(e.byteD).U8(e.byteE);
  if (v >= 3) w.U8(e.flagA);
  if (v >= 10) w.U8(e.flagB);
  if (v >= 22) w.U8(e.flagC);
  // Present in versions 21 to 25 only, between flagC and flagD.
  if (v >= 21 && v < 26) w.U8(0x5C);  // a dropped byte
  if (v >= 21) w.U8(e.flagD);
  w.U8(e.hasChara);
  if (e.hasChara != 0) {
    // A given stream replaces the record's own data, which lets a caller place bytes that PutChara
    // would not write. With neither a stream nor a record, a default CharaData is written, and
    // MigratedEvent assumes the same.
    if (charaStream) {
      w.Raw(*charaStream);
    } else {
      PutChara(w, v, e.chara ? *e.chara : CharaData(), {});
    }
  }
  w.U32(static_cast<std::uint32_t>(e.valueList.size()));
  for (std::uint32_t value : e.valueList) w.U32(value);
  if (v < 35) w.Fill(24, 0x5D);  // six dropped u32
  if (v >= 12) {
    w.U32(static_cast<std::uint32_t>(e.valueMap.size()));
    for (const auto& [key, value] : e.valueMap) w.U32(static_cast<std::uint32_t>(key)).U32(value);
  }
}

// The values of `e` as a correct reader of version `v` sees them.
EventData MigratedEvent(std::uint32_t v, const EventData& e) {
  // Starts from the full record and then overwrites whatever version v did not store with the
  // default a reader must supply. The limits mirror those in PutEvent and PutChara; a change to
  // one side needs the same change to the other.
  EventData m = e;
  if (v < 24) m.valueF = 0;
  if (v < 3) m.flagA = 1;
  // These two defaults depend on another field: an event of kind 1 from version 9 gets flagB and
  // flagC set to 1, one of kind 2 gets 0 for both.
  if (v < 10) m.flagB = e.kind == 1 ? 1 : 0;
  if (v < 22) m.flagC = e.kind == 1 ? 1 : 0;
  if (v < 21) m.flagD = 1;
  if (v < 12) m.valueMap.clear();
  if (e.hasChara != 0) {
    CharaData c = e.chara ? *e.chara : CharaData();
    if (v < 23) c.valueF = 0;
    if (v < 8) {
      c.valueB = c.valueC = c.valueD = c.valueE = 0;
      c.realC = 0.0f;
      c.byteA = 0;
    }
    if (v < 6) {
      c.mode = 0;
      c.realD = c.realE = 0.0f;
      c.valueG = c.valueH = c.valueI = c.valueJ = c.valueK = 0;
      c.byteB = 0;
    } else if (c.mode >= 4) {
      c.mode = 0;
    }
    if (v < 4) {
      // Not zeros: these are the values that a save without the fields stands for.
      c.realF = 16.0f;
      c.valueL = 0;
      c.valueM = 1;
    }
    m.chara.Emplace(c);
  } else {
    m.chara.Reset();
  }
  return m;
}

Variables WithoutObjects(const Variables& record) {
  // A conversion drops the task objects, so the expected output has an object count of 0.
  Variables out;
  out.data = record.data;
  return out;
}

}  // namespace

Bytes CharaStream(std::uint32_t v, const CharaData& record, const StoredFloats& floats) {
  ByteWriter w;
  PutChara(w, v, record, floats);
  return w.bytes();
}

Bytes EventStream(std::uint32_t v, const EventData& record,
                  const std::optional<Bytes>& charaStream) {
  ByteWriter w;
  PutEvent(w, v, record, charaStream);
  return w.bytes();
}

Bytes ComposeSave(const SaveModel& m) {
  const std::uint32_t v = m.version;
  ByteWriter w;
  w.U16(5).U32(v);
  PutVariables(w, m.globalVariables);
  // valueA changed its place in version 34: from then on it precedes the text, before that it
  // follows valueF and, from version 28, valueG. One of the two writes runs, never both.
  if (v >= 34) w.U32(m.valueA);
  w.String(m.text).U32(m.valueB).U32(m.valueC).U32(m.valueD).U32(m.valueE).U8(m.byteA);
  w.U32(m.valueF);
  if (v >= 28) w.U32(m.valueG);
  if (v < 34) w.U32(m.valueA);
  if (v >= 20) w.U32(m.valueH);
  if (v >= 21) w.U8(m.byteB);
  if (v < 27) {
    w.U32(static_cast<std::uint32_t>(m.droppedList.size()));
    for (std::uint32_t value : m.droppedList) w.U32(value);
  }
  w.U16(m.wordA);
  if (v >= 14) w.U8(m.flagA).U8(m.flagB);
  // The override lets a test announce a count that disagrees with the entries; a negative override
  // means the true count. The entries below are written either way.
  w.U16(m.tableCountOverride >= 0 ? static_cast<std::uint32_t>(m.tableCountOverride)
                                  : static_cast<std::uint32_t>(m.table.size()));
  for (const TableEntry& entry : m.table) {
    w.U16(entry.key);
    PutVariables(w, entry.record);
  }
  PutEvent(w, v, m.globalEvent);
  w.U16(static_cast<std::uint32_t>(m.slots.size()));
  for (const Slot& slot : m.slots) {
    w.U8(slot.marker);
    // An event follows marker 255 alone. Any other marker is the whole slot, one byte.
    if (slot.marker == 255) PutEvent(w, v, slot.record);
  }
  w.Raw(m.trailing);
  return w.bytes();
}

Bytes ExpectedConversion(const SaveModel& m) {
  const std::uint32_t v = m.version;
  // Fields missing from this copy are left out on purpose of the expected result: droppedList and
  // the trailing bytes do not survive a conversion.
  SaveModel out;
  out.version = kSaveVersion;
  out.globalVariables = WithoutObjects(m.globalVariables);
  out.valueA = m.valueA;
  out.text = m.text;
  out.valueB = m.valueB;
  out.valueC = m.valueC;
  out.valueD = m.valueD;
  out.valueE = m.valueE;
  out.byteA = m.byteA;
  out.valueF = m.valueF;
  out.valueG = v >= 28 ? m.valueG : 1;
  out.valueH = v >= 20 ? m.valueH : 0;
  out.byteB = v >= 21 ? m.byteB : 0;
  out.wordA = m.wordA;
  out.flagA = v >= 14 ? m.flagA : 1;
  out.flagB = v >= 14 ? m.flagB : 1;
  // The count is taken as a signed 16-bit number. An override of 65535 becomes -1, and the
  // expected table is then empty, as it is for 0.
  const auto tableCount = static_cast<std::int16_t>(
      m.tableCountOverride >= 0 ? m.tableCountOverride : static_cast<std::int32_t>(m.table.size()));
  if (tableCount > 0) {
    // The map puts keys in ascending order and merges repeats: entries 7, 2, 7 come out as 2 and
    // 7, with the record of the last 7. The pointers refer into m, which outlives them.
    std::map<std::uint16_t, const Variables*> byKey;
    for (const TableEntry& entry : m.table) byKey[entry.key] = &entry.record;  // last one wins
    for (const auto& [key, record] : byKey) out.table.push_back({key, WithoutObjects(*record)});
  }
  out.globalEvent = MigratedEvent(v, m.globalEvent);
  for (const Slot& slot : m.slots) {
    Slot normal;
    // Any marker but 255 means an empty slot and is written back as 0, so 12 becomes 0.
    normal.marker = slot.marker == 255 ? 255 : 0;
    if (slot.marker == 255) normal.record = MigratedEvent(v, slot.record);
    out.slots.push_back(std::move(normal));
  }
  return ComposeSave(out);
}

// ---------------------------------------------------------------- generated saves

namespace {

// The source of all generated values. Every draw advances the one generator, so a draw that is
// added, removed or moved changes whatever is drawn after it for the same seed.
class Values {
 public:
  explicit Values(std::uint32_t seed) : random_(seed) {}
  std::uint32_t U32() { return static_cast<std::uint32_t>(random_()); }
  // Gives 0 to bound - 1. A bound of 0 gives 0 without drawing.
  std::uint32_t Below(std::uint32_t bound) { return bound == 0 ? 0 : U32() % bound; }
  std::uint8_t U8() { return static_cast<std::uint8_t>(U32()); }
  bool Bool() { return (U32() & 1) != 0; }
  // Finite floats with any sign; f32 fields are carried by their bits.
  float Real() { return static_cast<float>(static_cast<std::int32_t>(U32() % 2001) - 1000) / 8.0f; }
  std::string Text(std::uint32_t maxLength = 12) {
    std::string text(Below(maxLength + 1), ' ');
    for (char& c : text) c = static_cast<char>(1 + Below(255));  // any byte but 0
    return text;
  }
  template <std::size_t N>
  std::array<std::uint8_t, N> Block() {
    std::array<std::uint8_t, N> block;
    for (auto& byte : block) byte = U8();
    return block;
  }
  // Whole numbers that an f32 holds exactly, as old versions store them.
  std::int32_t Position() { return static_cast<std::int32_t>(Below(1u << 25)) - (1 << 24); }

 private:
  std::mt19937 random_;
};

BoolSequence Bools(Values& r, std::size_t count) {
  BoolSequence bools;
  for (std::size_t i = 0; i < count; ++i) bools.push_back(r.Bool());
  return bools;
}

CharaData GenerateChara(Values& r) {
  // All fields are drawn whatever the version, and PutChara leaves out those the version lacks. So
  // the number of draws here does not hang on the version.
  CharaData c;
  c.realA = r.Real();
  c.valueA = r.U32();
  c.realB = r.Real();
  c.valueB = r.U32();
  c.valueC = r.U32();
  c.realC = r.Real();
  c.valueD = r.U32();
  c.byteA = r.U8();
  c.valueE = r.U32();
  c.valueF = r.U32();
  c.mode = r.Below(8);  // 4 to 7 are out of range and read as 0
  c.realD = r.Real();
  c.realE = r.Real();
  c.valueG = r.U32();
  c.valueH = r.U32();
  c.valueI = r.U32();
  c.valueJ = r.U32();
  c.valueK = r.U32();
  c.byteB = r.U8();
  c.realF = r.Real();
  c.valueL = r.U32();
  c.valueM = r.U32();
  c.valueN = r.U32();
  c.byteC = r.U8();
  c.quadA = r.Block<16>();
  c.pairA = r.Block<8>();
  c.valueO = r.U32();
  c.byteD = r.U8();
  c.byteE = r.U8();
  c.valueP = r.Position();
  c.valueQ = r.Position();
  c.valueR = r.Position();
  c.valueS = r.U32();
  c.valueT = r.U32();
  c.quadB = r.Block<16>();
  c.pairB = r.Block<8>();
  c.valueU = r.U32();
  c.valueV = r.U32();
  c.text = r.Text();
  c.valueW = r.U32();
  return c;
}

EventData GenerateEvent(Values& r, std::size_t listLength, bool withChara) {
  EventData e;
  e.valueA = r.U32();
  e.kind = r.Below(3);  // 1 decides two defaults of old versions
  e.valueB = r.U32();
  e.realA = r.Real();
  e.valueC = r.U32();
  e.valueD = r.U32();
  e.pairA = r.Block<8>();
  e.pairB = r.Block<8>();
  e.pairC = r.Block<8>();
  e.pairD = r.Block<8>();
  e.pairE = r.Block<8>();
  e.valueE = r.U32();
  e.valueF = r.U32();
  e.valueG = r.U32();
  e.valueH = r.U32();
  e.valueI = r.U32();
  e.valueJ = r.U32();
  e.byteA = r.U8();
  e.byteB = r.U8();
  e.byteC = r.U8();
  e.byteD = r.U8();
  e.byteE = r.U8();
  e.flagA = r.U8();
  e.flagB = r.U8();
  e.flagC = r.U8();
  e.flagD = r.U8();
  // 1 to 255 when there is a record, since any nonzero value announces one, not just 1.
  e.hasChara = withChara ? static_cast<std::uint8_t>(1 + r.Below(255)) : 0;
  if (withChara) e.chara.Emplace(GenerateChara(r));
  for (std::size_t i = 0; i < listLength; ++i) e.valueList.push_back(r.U32());
  for (std::size_t i = 0; i < listLength; ++i) {
    e.valueMap[static_cast<std::int32_t>(r.U32())] = r.U32();
  }
  return e;
}

Bytes GenerateWindowObject(Values& r, std::uint32_t v, std::size_t actionCount) {
  // The ids with an action, then 255, 15 and 200, which have none and are written as a bare id.
  static const std::uint8_t kIds[] = {0,  1,  2,  3,  4,   5,   6,   7,   8,   9,  10,
                                      11, 12, 13, 14, 129, 131, 133, 134, 255, 15, 200};
  WindowModel window;
  window.valueD = static_cast<std::int32_t>(r.Below(120000));
  if (r.Below(4) == 0) window.textA = window.textC = "";
  for (std::size_t i = 0; i < actionCount; ++i) {
    window.actions.push_back(WindowActionStream(kIds[r.Below(std::size(kIds))], v, r.Text(6)));
  }
  // The remainder is at most 0xFFFFFFFE, which keeps the task id clear of the marker for an empty
  // template.
  return WindowTemplateObject(v, r.U32() % 0xFFFFFFFF, window);
}

Variables GenerateVariables(Values& r, std::uint32_t v, Shape shape, std::size_t scale) {
  Variables out;
  VariableData& d = out.data;
  const std::size_t small =
      1 + r.Below(static_cast<std::uint32_t>(std::min<std::size_t>(scale, 65535)));
  // The list kind that the shape favours gets scale items, up to the 65535 a u16 count can hold. A
  // mixed record gives all its lists the same length, drawn once above; the other lists get 0 to 2
  // items.
  auto count = [&](Shape heavy) {
    return shape == heavy ? std::min<std::size_t>(scale, 65535)
                          : (shape == Shape::kMixed ? small : r.Below(3));
  };
  for (std::size_t i = count(Shape::kIntegerHeavy); i > 0; --i) d.integers.push_back(r.U32());
  for (std::size_t i = count(Shape::kStringHeavy); i > 0; --i) d.strings.push_back(r.Text());
  d.flags = Bools(r, count(Shape::kFlagHeavy));
  // Other shapes grow the number of arrays with the scale: 1000 gives 1000 / 64 + 1 = 16 of each
  // kind.
  const std::size_t lists =
      shape == Shape::kMixed ? r.Below(4) : std::min<std::size_t>(scale / 64 + 1, 65535);
  for (std::size_t i = 0; i < lists; ++i) {
    IntegerList integers;
    for (std::size_t j = count(Shape::kIntegerHeavy); j > 0; --j) integers.push_back(r.U32());
    d.integerArrays.push_back(std::move(integers));
    StringList strings;
    for (std::size_t j = count(Shape::kStringHeavy); j > 0; --j) strings.push_back(r.Text());
    d.stringArrays.push_back(std::move(strings));
    d.flagArrays.push_back(Bools(r, count(Shape::kFlagHeavy)));
  }
  if (shape == Shape::kMixed || shape == Shape::kWindowHeavy) {
    const std::size_t objects = shape == Shape::kWindowHeavy ? scale : r.Below(4);
    for (std::size_t i = 0; i < objects; ++i) {
      // Null, empty and window objects are about equally frequent; a window gets 0 to 19 actions.
      switch (r.Below(3)) {
        case 0:
          out.objects.push_back(NullObject(v, r.U32()));
          break;
        case 1:
          out.objects.push_back(EmptyTemplateObject(v, r.U32(), r.U32()));
          break;
        default:
          out.objects.push_back(GenerateWindowObject(r, v, r.Below(20)));
          break;
      }
    }
  }
  return out;
}

}  // namespace

SaveModel GenerateSave(std::uint32_t version, std::uint32_t seed, Shape shape, std::size_t scale) {
  // Mixes both numbers into the seed: seed 1 and version 12 give 143. As long as versions stay
  // below 131, neighbouring seeds do not share a sequence.
  Values r(seed * 131 + version);
  SaveModel m;
  m.version = version;
  m.globalVariables = GenerateVariables(r, version, shape, scale);
  m.valueA = r.U32();
  m.text = r.Text();
  m.valueB = r.U32();
  m.valueC = r.U32();
  m.valueD = r.U32();
  m.valueE = r.U32();
  m.byteA = r.U8();
  m.valueF = r.U32();
  m.valueG = r.U32();
  m.valueH = r.U32();
  m.byteB = r.U8();
  for (std::uint32_t i = r.Below(4); i > 0; --i) m.droppedList.push_back(r.U32());
  m.wordA = static_cast<std::uint16_t>(r.U32());
  m.flagA = r.U8();
  m.flagB = r.U8();
  const bool records = shape == Shape::kRecordHeavy;
  // Capped at 32767, the highest count that is still positive as a signed 16-bit number.
  const std::size_t entries = records ? std::min<std::size_t>(scale, 32767) : r.Below(4);
  for (std::size_t i = 0; i < entries; ++i) {
    // Keys repeat now and then, and cover the whole unsigned range.
    const auto key = static_cast<std::uint16_t>(r.Below(4) == 0 ? r.Below(4) : r.U32());
    // With many entries, each one is kept small by a scale of 4, so the save grows with the number
    // of records and not with its square.
    m.table.push_back(
        {key, GenerateVariables(r, version, records ? Shape::kMixed : shape, records ? 4 : scale)});
  }
  m.globalEvent = GenerateEvent(r, r.Below(5), r.Bool());
  const std::size_t slots = records ? std::min<std::size_t>(scale, 32767) : r.Below(5);
  for (std::size_t i = 0; i < slots; ++i) {
    Slot slot;
    // About a third of the slots get a random byte, which can itself be 255; the next line
    // therefore asks the marker, not the draw, whether an event is needed.
    slot.marker = r.Below(3) == 0 ? r.U8() : 255;
    if (slot.marker == 255) slot.record = GenerateEvent(r, r.Below(4), records || r.Bool());
    m.slots.push_back(std::move(slot));
  }
  // About one save in four ends in extra bytes after the last slot.
  if (r.Below(4) == 0) m.trailing = {1, 2, 3};
  return m;
}

}  // namespace testsupport
