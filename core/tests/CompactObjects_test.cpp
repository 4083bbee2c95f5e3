#include "core/CompactObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <typeinfo>

#include "core/Limits.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDBoolean.h"
#include "core/PDCollection.h"
#include "core/PDCommand.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDMalformedNumber.h"
#include "core/PDName.h"
#include "core/PDNull.h"
#include "core/PDReal.h"
#include "core/PDStream.h"
#include "core/PDString.h"
#include "core/SaveContext.h"
#include "core/tests/FakeDocument.h"

namespace qz::core {
namespace {

using testing::FakeDocument;

template <class T>
T* Put(TqzPDDictionary& dict, const char* key, std::unique_ptr<T> value, bool changed = false) {
    T* raw = value.get();
    value->SetIsChanged(changed);
    dict.GetDict()->Entries().emplace_back(key, std::move(value));
    return raw;
}

std::unique_ptr<TqzPDInteger> Integer(int64_t value) {
    auto integer = std::make_unique<TqzPDInteger>(0);
    integer->SetValue(value);
    return integer;
}

std::unique_ptr<TqzPDName> Name(const std::string& bytes) {
    auto name = std::make_unique<TqzPDName>("");
    name->SetName(bytes);
    return name;
}

// An object of every kind the compact form holds, with the values that are
// easy to lose: extreme integers, reals of short and of no short decimal
// form and negative zero, names and strings of any bytes, changed flags set apart
// on nested values, entries in no sorted order, a key given twice.
std::unique_ptr<TqzPDDictionary> Sample(TqzParentDocument* doc, uint32_t number) {
    auto dict = std::make_unique<TqzPDDictionary>(doc, number, 2);
    Put(*dict, "Type", Name("Annot"));
    Put(*dict, "Odd key\x01#/", Name(std::string("A b\0#/()", 8)), true);
    auto rect = std::make_unique<TqzPDArray>(doc);
    // Reals as files write them (a few decimals) are held scaled, the
    // others as their bytes.
    for (double value : {1.0 / 3.0, -0.0, 1e-300, 123456789.125, -std::numeric_limits<double>::max(), 133.768,
                         -0.25, 612.0, 0.000001, 8999999.999999, 0.1 + 0.2}) {
        rect->GetArray()->Elements().push_back(std::make_unique<TqzPDReal>(value));
    }
    Put(*dict, "Rect", std::move(rect));
    Put(*dict, "Max", Integer(std::numeric_limits<int64_t>::max()));
    Put(*dict, "Min", Integer(std::numeric_limits<int64_t>::min()), true);
    Put(*dict, "Literal", std::make_unique<TqzPDString>(std::string("a\0\r\n(\\\xff", 8), false));
    Put(*dict, "Hex", std::make_unique<TqzPDString>("0aFf 3", true));
    Put(*dict, "Empty", std::make_unique<TqzPDString>("", false));
    Put(*dict, "Yes", std::make_unique<TqzPDBoolean>(true));
    Put(*dict, "No", std::make_unique<TqzPDBoolean>(false), true);
    Put(*dict, "Nothing", std::make_unique<TqzPDNull>());
    Put(*dict, "P", std::make_unique<TqzPDIndirectRef>(12, 3));
    auto nested = std::make_unique<TqzPDArray>(doc);
    nested->GetArray()->Elements().push_back(std::make_unique<TqzPDArray>(doc));
    nested->GetArray()->Elements().push_back(std::make_unique<TqzPDDictionary>(doc));
    auto inner = std::make_unique<TqzPDDictionary>(doc);
    Put(*inner, "Deep", std::make_unique<TqzPDIndirectRef>(kMaxObjectNumber, 0), true);
    nested->GetArray()->Elements().push_back(std::move(inner));
    Put(*dict, "A", std::move(nested), true);
    Put(*dict, "Type", Name("Twice"));
    dict->SetIsChanged(false);
    return dict;
}

// Kind, numbers, changed flag, document and value, all the way down.
void ExpectSame(const TqzPDBaseObject& a, const TqzPDBaseObject& b, const std::string& path = "top") {
    SCOPED_TRACE(path);
    ASSERT_EQ(typeid(a), typeid(b));
    EXPECT_EQ(a.GetObjNumber(), b.GetObjNumber());
    EXPECT_EQ(a.GetGenNumber(), b.GetGenNumber());
    EXPECT_EQ(a.GetIsChanged(), b.GetIsChanged());
    if (a.IsInteger()) {
        EXPECT_EQ(static_cast<const TqzPDInteger&>(a).GetValue(), static_cast<const TqzPDInteger&>(b).GetValue());
    } else if (a.IsReal()) {
        const double x = static_cast<const TqzPDReal&>(a).GetValue();
        const double y = static_cast<const TqzPDReal&>(b).GetValue();
        EXPECT_EQ(x, y);
        EXPECT_EQ(std::signbit(x), std::signbit(y));
    } else if (a.IsName()) {
        EXPECT_EQ(static_cast<const TqzPDName&>(a).GetValue(), static_cast<const TqzPDName&>(b).GetValue());
    } else if (a.IsString()) {
        EXPECT_EQ(static_cast<const TqzPDString&>(a).GetString(), static_cast<const TqzPDString&>(b).GetString());
        EXPECT_EQ(static_cast<const TqzPDString&>(a).IsHexString(), static_cast<const TqzPDString&>(b).IsHexString());
    } else if (a.IsBoolean()) {
        EXPECT_EQ(static_cast<const TqzPDBoolean&>(a).GetValue(), static_cast<const TqzPDBoolean&>(b).GetValue());
    } else if (a.IsArray()) {
        const auto& x = static_cast<const TqzPDArray&>(a);
        const auto& y = static_cast<const TqzPDArray&>(b);
        EXPECT_EQ(x.GetParentDoc(), y.GetParentDoc());
        ASSERT_EQ(x.GetLength(), y.GetLength());
        for (int32_t i = 0; i < x.GetLength(); ++i) {
            ExpectSame(*x.GetRefObj(i), *y.GetRefObj(i), path + "[" + std::to_string(i) + "]");
        }
    } else if (a.IsDict()) {
        const auto& x = static_cast<const TqzPDDictionary&>(a);
        const auto& y = static_cast<const TqzPDDictionary&>(b);
        EXPECT_EQ(x.GetParentDoc(), y.GetParentDoc());
        ASSERT_EQ(x.GetLength(), y.GetLength());
        for (int32_t i = 0; i < x.GetLength(); ++i) {
            EXPECT_EQ(x.GetKey(i), y.GetKey(i));
            ExpectSame(*x.GetValueRefObj(i), *y.GetValueRefObj(i), path + "/" + x.GetKey(i));
        }
    } else if (a.IsStream()) {
        const auto& x = static_cast<const TqzPDStream&>(a);
        const auto& y = static_cast<const TqzPDStream&>(b);
        EXPECT_EQ(x.GetStreamPtr(), y.GetStreamPtr());
        EXPECT_EQ(x.GetParentDoc(), y.GetParentDoc());
        ExpectSame(*x.GetDict(), *y.GetDict(), path + " dict");
    }
}

// The objects written as a save writes them (nothing is looked up).
std::string Written(TqzPDBaseObject& object) {
    TqzPDXRef xref;
    TqzMemoryStream out;
    object.SaveToStream(out, false, xref);
    return out.Bytes();
}

TEST(CompactObjects, WhatComesBackIsWhatWasCompacted) {
    FakeDocument doc;
    TqzCompactObjects store;
    ASSERT_TRUE(store.Add(*Sample(&doc, 7), &doc));
    auto data = std::make_shared<TqzMemoryStream>("BT ET");
    auto streamDict = std::make_unique<TqzPDDictionary>(&doc);
    Put(*streamDict, "Length", Integer(5));
    Put(*streamDict, "Filter", Name("FlateDecode"));
    streamDict->SetIsChanged(true);
    TqzPDStream stream(data, std::move(streamDict), 9, 0);
    stream.SetIsChanged(false);
    ASSERT_TRUE(store.Add(stream, &doc));
    EXPECT_EQ(store.GetCount(), 2u);
    EXPECT_EQ(store.GetObjectNumbers(), (std::vector<uint32_t>{7, 9}));

    auto expected = Sample(&doc, 7);
    auto expanded = store.Expand(7, &doc);
    ASSERT_NE(expanded, nullptr);
    ExpectSame(*expanded, *expected);
    // Expanded again, the same once more; and it writes the same bytes.
    ExpectSame(*store.Expand(7, &doc), *expected);
    EXPECT_EQ(Written(*expanded), Written(*expected));

    auto streamBack = store.Expand(9, &doc);
    ASSERT_NE(streamBack, nullptr);
    ExpectSame(*streamBack, stream);
    EXPECT_EQ(store.Expand(8, &doc), nullptr);

    // Forgotten, a stream gives back its share of the data.
    streamBack.reset();
    const long shares = data.use_count();
    store.Remove(9);
    EXPECT_EQ(data.use_count(), shares - 1);
    EXPECT_FALSE(store.Contains(9));
    EXPECT_EQ(store.GetCount(), 1u);
}

TEST(CompactObjects, WhatTheFormCannotHoldExactlyIsRefused) {
    FakeDocument doc;
    FakeDocument other;
    std::unique_ptr<TqzPDDictionary> sharer;
    const struct {
        const char* what;
        std::function<std::unique_ptr<TqzPDBaseObject>()> make;
    } cases[] = {
        {"a direct object", [&] { return std::make_unique<TqzPDDictionary>(&doc); }},
        {"a reference as an object", [&] { return std::make_unique<TqzPDIndirectRef>(3, 0); }},
        {"a container of another document",
         [&] {
             auto dict = std::make_unique<TqzPDDictionary>(&doc, 5, 0);
             Put(*dict, "Kids", std::make_unique<TqzPDArray>(&other));
             return dict;
         }},
        {"a dictionary body another object shares",
         [&] {
             auto dict = std::make_unique<TqzPDDictionary>(&doc, 5, 0);
             sharer = std::make_unique<TqzPDDictionary>(dict->GetDict());
             return dict;
         }},
        {"a token inside",
         [&] {
             auto array = std::make_unique<TqzPDArray>(&doc, 5, 0);
             array->GetArray()->Elements().push_back(std::make_unique<TqzPDCommand>("obj"));
             return array;
         }},
        {"a value of a class of its own",
         [&] {
             auto array = std::make_unique<TqzPDArray>(&doc, 5, 0);
             array->GetArray()->Elements().push_back(std::make_unique<TqzPDOutputRef>(4));
             return array;
         }},
        {"a number kept as its text",
         [&] {
             auto array = std::make_unique<TqzPDArray>(&doc, 5, 0);
             array->GetArray()->Elements().push_back(
                 std::make_unique<TqzPDNumberText>(1e20, "99999999999999999999"));
             return array;
         }},
        {"a malformed number",
         [&] {
             auto array = std::make_unique<TqzPDArray>(&doc, 5, 0);
             array->GetArray()->Elements().push_back(std::make_unique<TqzPDMalformedNumber>("1.2.3"));
             return array;
         }},
        {"a value inside carrying a number",
         [&] {
             auto array = std::make_unique<TqzPDArray>(&doc, 5, 0);
             array->GetArray()->Elements().push_back(std::make_unique<TqzPDInteger>(1, 6, 0));
             return array;
         }},
        {"nesting deeper than the limit",
         [&] {
             auto top = std::make_unique<TqzPDArray>(&doc, 5, 0);
             TqzPDArray* at = top.get();
             for (int32_t depth = 0; depth <= kMaxNestingDepth; ++depth) {
                 auto next = std::make_unique<TqzPDArray>(&doc);
                 TqzPDArray* raw = next.get();
                 at->GetArray()->Elements().push_back(std::move(next));
                 at = raw;
             }
             return top;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TqzCompactObjects store;
        auto object = c.make();
        EXPECT_FALSE(store.Add(*object, &doc));
        EXPECT_EQ(store.GetCount(), 0u);
    }
    // Numbers far apart would make the index span what is not held.
    TqzCompactObjects store;
    ASSERT_TRUE(store.Add(TqzPDNull(10, 0), &doc));
    EXPECT_TRUE(store.Add(TqzPDNull(2000, 0), &doc));
    EXPECT_TRUE(store.Add(TqzPDNull(3, 0), &doc));
    EXPECT_FALSE(store.Add(TqzPDNull(kMaxObjectNumber, 0), &doc));
    EXPECT_EQ(store.GetObjectNumbers(), (std::vector<uint32_t>{3, 10, 2000}));
}

// A document whose compact objects a save writes through stand-ins, as the
// base document does.
class StandInDocument : public FakeDocument {
public:
    TqzCompactObjects Store;
    TqzPDBaseObject* GetObjectToWrite(uint32_t objNumber) override {
        if (auto save = Store.MakeSave(objNumber, *this)) return (Saves[objNumber] = std::move(save)).get();
        return GetObject(objNumber);
    }
    TqzPDBaseObject* GetObject(uint32_t objNumber) override {
        if (const auto it = Saves.find(objNumber); it != Saves.end()) return it->second.get();
        return FakeDocument::GetObject(objNumber);
    }
    std::map<uint32_t, std::unique_ptr<TqzCompactSave>> Saves;
};

// Two objects that name each other, an indirect null named from an array
// (left out) and from a dictionary inside it, and the sample's own targets.
void AddLinked(FakeDocument& doc, TqzCompactObjects* store) {
    auto sample = Sample(&doc, 7);
    Put(*sample, "Next", std::make_unique<TqzPDIndirectRef>(8, 0));
    auto array = std::make_unique<TqzPDArray>(&doc, 8, 0);
    auto& elements = array->GetArray()->Elements();
    elements.push_back(std::make_unique<TqzPDIndirectRef>(7, 2));
    elements.push_back(std::make_unique<TqzPDIndirectRef>(13, 0));
    auto inner = std::make_unique<TqzPDDictionary>(&doc);
    Put(*inner, "N", std::make_unique<TqzPDIndirectRef>(13, 0));
    Put(*inner, "I", std::make_unique<TqzPDIndirectRef>(12, 0));
    elements.push_back(std::move(inner));
    doc.Put(std::make_unique<TqzPDNull>(13, 0));
    doc.Put(std::make_unique<TqzPDInteger>(42, 12, 0));
    if (store) {
        ASSERT_TRUE(store->Add(*sample, &doc));
        ASSERT_TRUE(store->Add(*array, &doc));
    } else {
        doc.Put(std::move(sample));
        doc.Put(std::move(array));
    }
}

TEST(CompactObjects, AStandInWritesWhatTheObjectWould) {
    FakeDocument objects;
    AddLinked(objects, nullptr);
    StandInDocument compact;
    AddLinked(compact, &compact.Store);

    TqzPDXRef xref;
    TqzMemoryStream out;
    objects.GetObject(7)->SaveToStream(out, false, xref);
    TqzPDXRef standInXRef;
    TqzMemoryStream standInOut;
    compact.GetObjectToWrite(7)->SaveToStream(standInOut, false, standInXRef);
    EXPECT_EQ(standInOut.Bytes(), out.Bytes());
    EXPECT_EQ(standInXRef.GetLastObjectNumber(), xref.GetLastObjectNumber());
    // Targets first, the cycle closed by the numbers taken, the null left
    // out by the array left out inside it too.
    EXPECT_NE(out.Bytes().find("3 0 obj\r\n[ 1 0 R null <</N null /I 2 0 R >> ]\r\nendobj"), std::string::npos);
    EXPECT_NE(out.Bytes().find("/Next 3 0 R"), std::string::npos);
    // Made into an object, a stand-in is the object.
    ExpectSame(*compact.Store.MakeSave(7, compact)->Clone(), *compact.Store.Expand(7, &compact));
    // Only arrays and dictionaries have one.
    ASSERT_TRUE(compact.Store.Add(TqzPDInteger(1, 20, 0), &compact));
    EXPECT_EQ(compact.Store.MakeSave(20, compact), nullptr);
    EXPECT_EQ(compact.Store.MakeSave(21, compact), nullptr);
}

TEST(CompactObjects, TheTableExpandsOnRequestAndCompactsAgain) {
    FakeDocument doc;
    TqzPDCollection table(&doc);
    table.Add(Sample(&doc, 4));
    table.Add(std::make_unique<TqzPDNull>(5, 0));
    const auto expected = Sample(&doc, 4);

    ASSERT_TRUE(table.Compact(4));
    EXPECT_TRUE(table.IsCompact(4));
    EXPECT_FALSE(table.IsCompact(5));
    EXPECT_FALSE(table.Compact(6));
    EXPECT_EQ(table.GetCount(), 2u);
    auto numbers = table.GetObjectNumbers();
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<uint32_t>{4, 5}));

    // Asked for, it is an object of the table again, the same each time.
    TqzPDBaseObject* expanded = table.GetObject(4);
    ASSERT_NE(expanded, nullptr);
    ExpectSame(*expanded, *expected);
    EXPECT_FALSE(table.IsCompact(4));
    EXPECT_EQ(table.GetObject(4), expanded);
    EXPECT_EQ(table.GetCount(), 2u);
    // Let go again, it comes back as it was.
    EXPECT_TRUE(table.Recompact(4));
    EXPECT_FALSE(table.Recompact(4));
    EXPECT_FALSE(table.Recompact(5));
    EXPECT_TRUE(table.IsCompact(4));
    ExpectSame(*table.GetObject(4), *expected);

    // A new object under the number replaces the compact one.
    ASSERT_TRUE(table.Recompact(4));
    table.Add(std::make_unique<TqzPDInteger>(1, 4, 0));
    EXPECT_FALSE(table.IsCompact(4));
    ASSERT_TRUE(table.GetObject(4)->IsInteger());
    EXPECT_FALSE(table.Recompact(4));
    // Released, a compact object is handed over whole.
    table.Add(Sample(&doc, 8));
    ASSERT_TRUE(table.Compact(8));
    auto released = table.Release(8);
    ASSERT_NE(released, nullptr);
    ExpectSame(*released, *Sample(&doc, 8));
    EXPECT_EQ(table.GetObject(8), nullptr);
    EXPECT_EQ(table.GetCount(), 2u);
}

}  // namespace
}  // namespace qz::core
