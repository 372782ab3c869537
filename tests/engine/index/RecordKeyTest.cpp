/*
 * Checks that EncodeRecordKey, writing into a key whose bytes and length hold leftovers, gives the
 * same bytes as BuildRecordKey gives into a fresh key, for several index shapes. It also checks
 * that EncodePhysicalRecordKey into a pre-filled array matches BuildPhysicalRecordKey. A record
 * image of five fields, one left blank, is the shared input.
 */
#include "engine/index/RecordKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/records/RecordHeader.h"
#include "engine/values/FieldTypes.h"
#include "tests/engine/support/StoredValues.h"
#include "tests/engine/support/TableDefs.h"

namespace {

using namespace enginetest;
using engine::TFieldDesc;
using engine::TIndexDescriptor;
using engine::TIndexKey;

// One field of each kind of key encoding, placed one after another behind the record header.
std::vector<TFieldDesc> Fields() {
    std::vector<TFieldDesc> fields = {FieldDef(1, "Q", engine::FieldTypeInteger),
                                      FieldDef(2, "R", engine::FieldTypeFloat),
                                      FieldDef(3, "N", engine::FieldTypeString, 10),
                                      FieldDef(4, "W", engine::FieldTypeWord),
                                      FieldDef(5, "D", engine::FieldTypeDate)};
    // Each field takes one flag byte and then its stored size, so the next field starts at Offset
    // + 1 + StoredSize; SetStoredSize must run before that size is read.
    std::uint16_t offset = engine::FirstFieldOffset;
    for (TFieldDesc& field : fields) {
        engine::SetStoredSize(field);
        field.Offset = offset;
        offset = static_cast<std::uint16_t>(offset + 1 + field.StoredSize);
    }
    return fields;
}

// A key built over the bytes another key left is the key built afresh: the encoding writes every byte up to
// its length, so that a builder of many keys need not clear 1040 bytes before each.
TEST(RecordKey, EncodedOverAnotherKeyIsTheBuiltKey) {
    const std::vector<TFieldDesc> fields = Fields();
    std::vector<std::uint8_t> image(fields.back().Offset + 1 + fields.back().StoredSize, 0);
    image[engine::RecordIdOffset] = 7;
    const auto set = [&](std::uint16_t n, const Bytes& value) {
        // The byte at a field's offset is its flag, set to 1, and the value goes right after it;
        // W's flag stays 0 from the zero-filled image.
        image[fields[n - 1].Offset] = 1;
        std::copy(value.begin(), value.end(), image.begin() + fields[n - 1].Offset + 1);
    };
    set(1, I32(-5));
    set(2, F64(2.5));
    set(3, Str("ab"));
    set(5, I32(738000));  // W stays blank
    const engine::TKeyContext context{fields, 0, 0, "t"};
    struct Case {
        const char* what;
        TIndexDescriptor index;
        bool suffix;
    };
    TIndexDescriptor descending = IndexDef("X", {3, 1});
    descending.FieldDescending[0] = 1;
    TIndexDescriptor noCase = IndexDef("X", {3});
    noCase.CaseInsensitive = 1;
    const std::vector<Case> cases = {
        {"every field", IndexDef("X", {1, 2, 3, 4, 5}), false},
        {"with the record ID", IndexDef("X", {4, 1}), true},
        {"a descending string first", descending, false},
        {"case-insensitive", noCase, true},
    };
    for (const Case& c : cases) {
        TIndexKey built;
        engine::BuildRecordKey(context, c.index, c.suffix, image, built);
        TIndexKey reused;
        // Every byte and the length start as leftovers, so a byte the encoder skips, or a length
        // it does not set, shows as a difference.
        reused.Bytes.fill(0xA5);
        reused.Length = static_cast<std::uint16_t>(reused.Bytes.size());
        engine::EncodeRecordKey(context, c.index, c.suffix, image, reused);
        // Only the views are compared, so bytes past each key's length do not count.
        EXPECT_EQ(std::vector<std::uint8_t>(reused.View().begin(), reused.View().end()),
                  std::vector<std::uint8_t>(built.View().begin(), built.View().end()))
            << c.what;
    }

    std::array<std::uint8_t, engine::SysDeletedKeyLength> physical;
    physical.fill(0xA5);
    // The whole array must equal the built key, so the built key's view is SysDeletedKeyLength
    // bytes long.
    engine::EncodePhysicalRecordKey(engine::RecordActive, 7, physical);
    TIndexKey built;
    engine::BuildPhysicalRecordKey(engine::RecordActive, 7, built);
    EXPECT_EQ(std::vector<std::uint8_t>(physical.begin(), physical.end()),
              std::vector<std::uint8_t>(built.View().begin(), built.View().end()));
}

}  // namespace
