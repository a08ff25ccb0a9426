/*
 * Fills property tables and checks the allocator chain that createAllocator builds from them, or
 * the number with which it refuses. A table accepts properties until it is first read; from then
 * on insertions throw. Properties of the same class are merged, and the chain order comes from the
 * class names and not from the order of insertion. The test properties pose as real classes by
 * name and yield recording allocators, so that a chain can be read back as a list of names.
 * Further tests cover property casts and the exception raised for incompatible properties.
 */
#include "common/pipeline/qel-datablockallocator.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "pipeline-test-support.h"

namespace {

using pipetest::ChainRecordingAllocator;
using pipetest::NamedChainableProperty;
using pipetest::NamedEndProperty;
using pipetest::numberOf;
using Table = QEL_DataBlockAllocator::PropertyTable;

// createAllocator recognises properties by class name, so these strings must match exactly; an
// unrecognised name is refused with 2031.
const std::string kThrottled = "QEL_ThrottledDataBlockAllocator::Property";
const std::string kPerfMon = "QEL_PerfMonAllocator::Property";
const std::string kFakeRestore = "QEL_FakeRestoreDataBlockAllocator::Property";
const std::string kFakeCompression = "QEL_FakeCompressionDataBlockAllocator::Property";
const std::string kDirectIo = "QEL_ZarnDirectIoDataBlockAllocator::Property";
const std::string kAligned = "QEL_AlignedDataBlockAllocator::Property";

// The second argument lists the class names this property will not accept as its successor in the
// chain. By default it accepts any.
QEL_OnlyPointer<QEL_DataBlockAllocator::Property> chainable(const std::string& name,
                                                            std::vector<std::string> refused = {})
{
    return QEL_OnlyPointer<QEL_DataBlockAllocator::Property>(new NamedChainableProperty(name, std::move(refused)));
}

// A property whose allocator ends a chain, so no plain allocator follows it.
QEL_OnlyPointer<QEL_DataBlockAllocator::Property> end(const std::string& name)
{
    return QEL_OnlyPointer<QEL_DataBlockAllocator::Property>(new NamedEndProperty(name));
}

// The real base property, not a test double; it produces the plain allocator.
QEL_OnlyPointer<QEL_DataBlockAllocator::Property> plain()
{
    return QEL_OnlyPointer<QEL_DataBlockAllocator::Property>(new QEL_DataBlockAllocator::Property());
}

// What a table of properties, inserted in the given order, builds: the chain
// outermost first, or the message number of the refusal.
struct ChainCase {
    const char* name;
    // A function and not a ready table, since each run needs a fresh table that is still open and
    // the insertion order is part of the case.
    std::function<void(Table&)> fill;
    // Compared only when the expected number is 0; refused cases leave it empty.
    std::vector<std::string> chain;
    int32_t expected;
};

void PrintTo(const ChainCase& c, std::ostream* os)
{
    *os << c.name;
}

class AllocatorChain : public pipetest::PipelineTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(AllocatorChain, BuildsInTheFixedOrder)
{
    const ChainCase& c = GetParam();
    Table table;
    c.fill(table);
    // Declared outside the lambda so that the chain outlives the call and can be examined when it
    // was accepted.
    QEL_CountedPointer<QEL_DataBlockAllocator> pcAllocator;
    EXPECT_EQ(numberOf([&] { pcAllocator = createAllocator(table); }), c.expected);
    if (c.expected == 0) {
        EXPECT_EQ(ChainRecordingAllocator::chainOf(pcAllocator), c.chain);
        // The chain hands out blocks from its plain end.
        QEL_OnlyPointer<QEL_DataBlock> pBlock = pcAllocator->createDataBlock(16);
        EXPECT_EQ(pBlock->getCapacity(), 16u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, AllocatorChain,
    ::testing::Values(ChainCase{"Empty", [](Table&) {}, {"plain"}, 0},
                      ChainCase{"PlainPropertyOnly", [](Table& t) { t.insert(plain()); }, {"plain"}, 0},
                      ChainCase{"ChainablesInAnyInsertOrder",
                                [](Table& t) {
                                    // Inserted as compression, throttled, perfmon, yet expected as
                                    // throttled, perfmon, compression, with a plain allocator
                                    // added at the end because no end property was given.
                                    t.insert(chainable(kFakeCompression));
                                    t.insert(chainable(kThrottled));
                                    t.insert(chainable(kPerfMon));
                                },
                                {kThrottled, kPerfMon, kFakeCompression, "plain"},
                                0},
                      ChainCase{"ChainablesBeforeTheirEnd",
                                [](Table& t) {
                                    // The end goes in first and still comes last in the chain. It
                                    // takes the place of the plain allocator, so the list has
                                    // three names and not four.
                                    t.insert(end(kDirectIo));
                                    t.insert(chainable(kPerfMon));
                                    t.insert(chainable(kThrottled));
                                },
                                {kThrottled, kPerfMon, kDirectIo},
                                0},
                      ChainCase{"FakeRestoreBeforeAligned",
                                [](Table& t) {
                                    t.insert(end(kAligned));
                                    t.insert(chainable(kFakeRestore));
                                },
                                {kFakeRestore, kAligned},
                                0},
                      ChainCase{"TwoEndsOfChain",
                                [](Table& t) {
                                    // A chain can have just one end, so two of them are
                                    // incompatible and give 2033.
                                    t.insert(end(kAligned));
                                    t.insert(end(kDirectIo));
                                },
                                {},
                                2033},
                      ChainCase{"EndWithThePlainProperty",
                                [](Table& t) {
                                    // The plain property counts as an end as well: alone it is
                                    // accepted, but next to another end it gives 2033.
                                    t.insert(end(kAligned));
                                    t.insert(plain());
                                },
                                {},
                                2033},
                      ChainCase{"RefusedSuccessor",
                                [](Table& t) {
                                    // Fake compression would directly follow fake restore, which
                                    // refuses it. Either one would be acceptable without the
                                    // other.
                                    t.insert(chainable(kFakeRestore, {kFakeCompression}));
                                    t.insert(chainable(kFakeCompression));
                                },
                                {},
                                2033},
                      ChainCase{
                          "UnknownClassOnly", [](Table& t) { t.insert(chainable("SomeOther::Property")); }, {}, 2031},
                      ChainCase{"UnknownClassBehindAKnownOne",
                                [](Table& t) {
                                    // The known property must not hide the unknown one: the
                                    // refusal is 2031, as when the unknown one stands alone.
                                    t.insert(chainable(kPerfMon));
                                    t.insert(chainable("SomeOther::Property"));
                                },
                                {},
                                2031}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// Every reading operation closes the table for insertions.
struct ClosingCase {
    const char* name;
    // Called on a table holding one perfmon property. The result is ignored; what counts is that
    // the call closes the table.
    std::function<void(Table&)> read;
};

void PrintTo(const ClosingCase& c, std::ostream* os)
{
    *os << c.name;
}

class PropertyTableClosing : public pipetest::PipelineTest, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(PropertyTableClosing, RefusesInsertAfterARead)
{
    Table table;
    // Accepted because the table has not been read yet. It also gives the peek case a property to
    // find.
    table.insert(chainable(kPerfMon));
    GetParam().read(table);
    EXPECT_EQ(numberOf([&] { table.insert(chainable(kThrottled)); }), 9202);
    // The refused insertion must leave no trace: the throttled property is absent and the count is
    // still 1.
    EXPECT_FALSE(table.hasProperty(QEL_WString(kThrottled.c_str())));
    EXPECT_EQ(table.entries(), 1);
}

// Asking for a name that is not held closes the table too, as the HasProperty case shows.
INSTANTIATE_TEST_SUITE_P(
    Reads, PropertyTableClosing,
    ::testing::Values(ClosingCase{"HasProperty", [](Table& t) { t.hasProperty(QEL_WString(u"x")); }},
                      ClosingCase{"PeekProperty", [](Table& t) { t.peekProperty(QEL_WString(kPerfMon.c_str())); }},
                      ClosingCase{"Entries", [](Table& t) { t.entries(); }},
                      ClosingCase{"Description", [](Table& t) { t.getPropertyDescription(); }},
                      ClosingCase{"CreateDefaultInstance", [](Table& t) { t.createDefaultInstance(); }},
                      ClosingCase{"SourceOfAddProperties",
                                  [](Table& t) {
                                      Table other;
                                      // The table under test is the source here. Copying from it
                                      // counts as a read, so it is closed even though its contents
                                      // do not change.
                                      other.addProperties(t);
                                  }}),
    [](const ::testing::TestParamInfo<ClosingCase>& info) { return std::string(info.param.name); });

class PropertyTableTest : public pipetest::PipelineTest {};

TEST_F(PropertyTableTest, SecondPropertyOfAClassIsMergedIntoTheFirst)
{
    Table table;
    table.insert(chainable(kPerfMon));
    table.insert(chainable(kPerfMon));
    table.insert(chainable(kThrottled));
    // Three insertions of two classes leave two entries. The second perfmon property was merged
    // into the first, which counts that one merge.
    EXPECT_EQ(table.entries(), 2);
    // The cast to a reference throws if the table holds another type, so a wrong object fails the
    // test at once.
    auto& held = dynamic_cast<NamedChainableProperty&>(table.peekProperty(QEL_WString(kPerfMon.c_str())));
    EXPECT_EQ(held.merges(), 1);
}

TEST_F(PropertyTableTest, AddPropertiesClonesMergesAndLeavesTheSourceIntact)
{
    Table source;
    source.insert(chainable(kPerfMon));
    source.insert(chainable(kThrottled));
    Table target;
    target.insert(chainable(kPerfMon));
    // The target already has a perfmon property, so that one is merged; the throttled one is new
    // to it and is added as a clone.
    target.addProperties(source);

    EXPECT_EQ(target.entries(), 2);
    auto& merged = dynamic_cast<NamedChainableProperty&>(target.peekProperty(QEL_WString(kPerfMon.c_str())));
    EXPECT_EQ(merged.merges(), 1);
    // Different addresses prove that the tables do not share the property object.
    EXPECT_NE(&target.peekProperty(QEL_WString(kThrottled.c_str())),
              &source.peekProperty(QEL_WString(kThrottled.c_str())));
    EXPECT_EQ(source.entries(), 2);
    // The refusal comes from the table being closed by the reads above, not from the property,
    // whose class it does not hold.
    EXPECT_EQ(numberOf([&] { source.insert(plain()); }), 9202);
}

TEST_F(PropertyTableTest, AddPropertiesIntoAClosedTableIsRefused)
{
    Table source;
    source.insert(chainable(kPerfMon));
    Table target;
    // Called just for its side effect of closing the still empty table.
    target.entries();
    EXPECT_EQ(numberOf([&] { target.addProperties(source); }), 9202);
    EXPECT_EQ(target.entries(), 0);
}

TEST_F(PropertyTableTest, PeekOfAClassNotHeldIsRefused)
{
    Table table;
    // The class name is a known one, but this table does not hold it. Peeking throws 9201 and has
    // no null result to test for.
    EXPECT_EQ(numberOf([&] { table.peekProperty(QEL_WString(u"QEL_PerfMonAllocator::Property")); }), 9201);
}

TEST_F(PropertyTableTest, DescriptionListsEachPropertyFollowedByABlank)
{
    Table empty;
    EXPECT_EQ(pipetest::narrow(empty.getPropertyDescription()), "");
    Table table;
    table.insert(chainable(kPerfMon));
    table.insert(chainable(kThrottled));
    const std::string text = pipetest::narrow(table.getPropertyDescription());
    // Both orders are accepted, so callers must not rely on the order of the description. The
    // blank after the last entry is part of the expected text.
    EXPECT_TRUE(text == "desc:" + kPerfMon + " desc:" + kThrottled + " " ||
                text == "desc:" + kThrottled + " desc:" + kPerfMon + " ")
        << text;
}

TEST_F(PropertyTableTest, IncompatibilityNamesBothSides)
{
    Table table;
    table.insert(end(kAligned));
    table.insert(end(kDirectIo));
    try {
        // Two ends of chain are refused with an exception type of its own. Catching that type
        // checks more than the number 2033 does.
        createAllocator(table);
        FAIL() << "no exception";
    } catch (const QEL_DataBlockAllocator::IncompatiblePropertiesException& e) {
        const std::string text = pipetest::narrow(e.getMessage());
        EXPECT_NE(text.find("desc:" + kDirectIo), std::string::npos) << text;
        EXPECT_NE(text.find("desc:" + kAligned), std::string::npos) << text;
        // The requested class is the base allocator, whatever properties the table held.
        EXPECT_EQ(pipetest::narrow(e.getRequestedClassName()), "QEL_DataBlockAllocator");
    }
}

TEST_F(PropertyTableTest, PlainPropertyDescribesItselfFromTheCatalogue)
{
    QEL_DataBlockAllocator::Property property;
    // Only a fragment is searched for, so the rest of the catalogue text may change without
    // breaking this test.
    EXPECT_NE(pipetest::narrow(property.getDescription()).find("Data-block allocator"), std::string::npos);
}

TEST_F(PropertyTableTest, PropertyCastChecksTheClass)
{
    NamedChainableProperty chained(kPerfMon);
    QEL_DataBlockAllocator::Property plainProperty;
    // Casting returns the same object, seen as either type, and makes no copy.
    EXPECT_EQ(&QEL_DataBlockAllocator::Property::cast(chained), &chained);
    EXPECT_EQ(&QEL_DataBlockAllocator::ChainableProperty::cast(chained), &chained);
    // A plain property is not chainable. The cast reports that as a library exception with number
    // 9206, not as a standard bad cast.
    EXPECT_EQ(numberOf([&] { QEL_DataBlockAllocator::ChainableProperty::cast(plainProperty); }), 9206);
}

// The exception keeps its class through clone and raise.
TEST_F(PropertyTableTest, IncompatibilityKeepsItsClassThroughCloneAndRaise)
{
    Table table;
    // One exception for each way of constructing it, from a table and from a finished message.
    // They are held as the base type, so clone and raise must reach the derived class through
    // virtual calls.
    const std::vector<std::shared_ptr<QEL_Exception>> made = {
        std::make_shared<QEL_DataBlockAllocator::IncompatiblePropertiesException>(table),
        std::make_shared<QEL_DataBlockAllocator::IncompatiblePropertiesException>(
            QEL_MsgString(2029, "VQM2029E", "why")),
    };
    for (const auto& pException : made) {
        // The clone is a new object that the caller must delete, so it goes straight into an
        // owning pointer.
        std::unique_ptr<QEL_Exception> pClone(pException->clone());
        EXPECT_NE(dynamic_cast<QEL_DataBlockAllocator::IncompatiblePropertiesException*>(pClone.get()), nullptr);
        EXPECT_EQ(pClone->getMsgString().getNumber(), pException->getMsgString().getNumber());
        try {
            pClone->raise();
        } catch (const QEL_DataBlockAllocator::IncompatiblePropertiesException& e) {
            EXPECT_EQ(e.getMsgString().getNumber(), pException->getMsgString().getNumber());
            // Skips the failure at the end of the loop. Another exception type is swallowed by the
            // last handler and reaches that failure, as does a raise that returns without
            // throwing.
            continue;
        } catch (...) {
        }
        ADD_FAILURE() << "raise lost the class";
    }
}

}  // namespace
