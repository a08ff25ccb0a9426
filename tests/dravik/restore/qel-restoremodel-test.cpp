/*
 * Tests the restore model from the bottom up: the states of targets, the keys and order of data
 * sources, the devices that hand sources out, and the manager that binds sessions to devices.
 * Model builds the objects in one shared collection and keeps them alive for the length of a test.
 * Activating a source registers it with the supervisor, and a device can then be fetched by server
 * name and media index. Sessions then pull sources from the device, directly or through the
 * manager. Misuse is checked through raised, which gives the error number of a call, or 0 if it
 * went through.
 */
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "dravik/restore/qel-datasource.h"
#include "dravik/restore/qel-restoresupervisor.h"
#include "dravik/restore/qel-restoretarget.h"
#include "dravik/restore/qel-storagedevice.h"
#include "dravik/restore/qel-storagedevicemanager.h"
#include "dravik/restore/restore-test-support.h"
#include "library/base/qel-hashset.h"
#include "library/base/qel-unsafecollectioniterator.h"
#include "library/base/qel-unsafemapiterator.h"
#include "library/base/qel-valhash.h"

using namespace restoretest;

namespace {

// A model without the supervisor's own steps: targets, sources and devices
// in one collection, with a supervisor as the device registry.
class Model {
public:
    // Brings a new target to the wanted state through permitted transitions, since setState
    // refuses shortcuts. RESTORED, for example, is reached by way of RESTORABLE and
    // BEING_RESTORED. The returned pointer stays valid as long as the Model does.
    QEL_RestoreTarget* target(const char* pName, int32_t state = QEL_RestoreTarget::RESTORABLE)
    {
        QEL_LivingPointer<QEL_RestoreTarget> target(
            new QEL_RestoreTarget(QEL_DataKey(QEL_WString(pName), kBid), QEL_WString("/dest")), mpcCollection);
        // Kept in order of creation, and tests rely on that: mTargets[0] is the first target they
        // made.
        mTargets.push_back(target);
        if (state != QEL_RestoreTarget::NEW) {
            // FAILED can be entered straight from NEW. The other states have to pass through
            // RESTORABLE first.
            target->setState(state == QEL_RestoreTarget::FAILED ? state : QEL_RestoreTarget::RESTORABLE);
            if (state == QEL_RestoreTarget::BEING_RESTORED || state == QEL_RestoreTarget::RESTORED) {
                target->setState(QEL_RestoreTarget::BEING_RESTORED);
            }
            if (state == QEL_RestoreTarget::RESTORED) {
                target->setState(QEL_RestoreTarget::RESTORED);
            }
        }
        return target.get();
    }
    // Joins each key with each target, so two keys and one target make two calls. Without
    // activation the source stays NEW and can still take targets.
    QEL_DataSource* source(const std::vector<QEL_MuxKey>& keys, const std::vector<QEL_RestoreTarget*>& targets,
                           bool activate = true)
    {
        QEL_LivingPointer<QEL_DataSource> source(new QEL_DataSource(), mpcCollection);
        mSources.push_back(source);
        for (const QEL_MuxKey& muxKey : keys) {
            for (QEL_RestoreTarget* pTarget : targets) {
                source->addRestoreTarget(pTarget, 1.0, muxKey);
            }
        }
        if (activate) {
            // Activation makes the source's devices known to the registry. Until then device() has
            // nothing of this source to find.
            source->setActive(mRegistry, mpcCollection);
        }
        return source.get();
    }
    // The lookup uses the server name and the media index but not the management class. The index
    // is converted to a signed number, so 0xFFFFFFFF is looked up as -1.
    QEL_LivingPointer<QEL_StorageDevice> device(const QEL_ServerInfo& on, uint32_t mediaIndex)
    {
        return mRegistry.getStorageDevice(
            QEL_StorageDevice::Index(on.getServerName(), static_cast<int32_t>(mediaIndex)));
    }

    QEL_CountedPointer<QEL_LivingCollection> mpcCollection{new QEL_LivingCollection()};
    std::unique_ptr<QEL_RestoreSupervisor> mpRegistry = std::make_unique<QEL_RestoreSupervisor>(1);
    // Bound to the object that mpRegistry owns, so it has to be declared after it.
    QEL_RestoreSupervisor& mRegistry = *mpRegistry;
    // Declared after the collection and the registry, so the living pointers are released before
    // either of those goes away.
    std::vector<QEL_LivingPointer<QEL_RestoreTarget>> mTargets;
    std::vector<QEL_LivingPointer<QEL_DataSource>> mSources;
};

// A server's name and a number, as one word.
std::string cat(const QEL_WString& name, uint32_t number)
{
    // The text from toAscii is a temporary, so it is copied into a std::string within the same
    // expression. The result looks like SRV@HOSTA/1.
    return std::string(name.toAscii().data()) + "/" + std::to_string(number);
}

// File names of the targets, sorted so that a comparison doesn't depend on the order in which the
// source lists them.
std::vector<std::string> names(const QEL_List<QEL_RestoreTarget*>& targets)
{
    std::vector<std::string> out;
    QEL_UnsafeCollectionIterator<QEL_RestoreTarget*> iter(targets, true);
    while (iter.next()) {
        out.push_back(iter.current()->getTarget().getFileName().toAscii().data());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Two servers of one stanza: an object on both has one key text.
const QEL_ServerInfo kA = server("SRV@HOSTA", "MC1");
// The parts after the @ differ, yet server and class together read SRV@MC1 for both, so the two
// entries can describe the same object.
const QEL_ServerInfo kB = server("SRV@HOSTB", "MC1");

}  // namespace

// ---- restore targets ----------------------------------------------------------

TEST(RestoreTarget, EveryPairOfTheTransitionTable)
{
    const int32_t states[] = {1, 2, 4, 8, 16};
    // The last two values aren't single states: 3 combines two of them and 0 is none. Both must be
    // refused from everywhere.
    const int32_t requests[] = {1, 2, 4, 8, 16, 3, 0};
    for (const int32_t from : states) {
        for (const int32_t to : requests) {
            // A refused request changes the target, so every pair starts from a fresh model.
            Model model;
            QEL_RestoreTarget* pTarget = model.target("f", from);
            ASSERT_EQ(pTarget->getState(), from);
            // Seven of the 35 pairs are permitted. A request for the state the target already has
            // isn't among them.
            const bool allowed = (from == 1 && (to == 2 || to == 16)) || (from == 2 && (to == 4 || to == 16)) ||
                                 (from == 4 && (to == 2 || to == 8 || to == 16));
            const int32_t number = raised([&] { pTarget->setState(to); });
            SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
            EXPECT_EQ(number, allowed ? 0 : 9211);
            // A refused request doesn't leave the old state in place but fails the target. Going
            // from 8 to 2 raises 9211 and ends in 16.
            EXPECT_EQ(pTarget->getState(), allowed ? to : 16);
        }
    }
}

TEST(RestoreTarget, CanBeRestoredCountsActiveSourcesOfTheCopy)
{
    Model model;
    QEL_RestoreTarget* pTarget = model.target("f");
    // Without any source there is nothing to restore from, even though the target is in the
    // RESTORABLE state.
    EXPECT_FALSE(pTarget->canBeRestored());
    QEL_DataSource* pCopy0 = model.source({key(kA, 0, 1, "zero")}, {pTarget});
    QEL_DataSource* pCopy1 = model.source({key(kA, 1, 2, "one")}, {pTarget});
    EXPECT_TRUE(pTarget->canBeRestored(1));
    EXPECT_TRUE(pTarget->canBeRestored(2));  // through the copy-0 object
    // With the copy-0 object out, copy 1 still has its own source and copy 2 has none left.
    pCopy0->setIgnore();
    EXPECT_TRUE(pTarget->canBeRestored(1));
    EXPECT_FALSE(pTarget->canBeRestored(2));
    pCopy1->setIgnore();
    EXPECT_FALSE(pTarget->canBeRestored());
}

// ---- data sources -------------------------------------------------------------

TEST(DataSource, FieldsComeFromTheFirstKey)
{
    Model model;
    QEL_RestoreTarget* pTarget = model.target("f");
    QEL_MuxKey first = key(kA, 2, 17, "obj", {5, 6, 7, 8, 9});
    QEL_DataSource* pSource = model.source({first}, {pTarget});
    EXPECT_EQ(pSource->getCopyNumber(), 2);
    EXPECT_EQ(pSource->getSequenceNumber(), 17U);
    EXPECT_STREQ(pSource->getServerAndManagementClass().data(), "SRV@MC1");
    EXPECT_STREQ(pSource->getManagementClass().data(), "MC1");
    EXPECT_STREQ(pSource->getServerName().data(), "SRV@HOSTA");
    // The five numbers given to the key are the words of the restore order, so index 4 holds the
    // 9.
    EXPECT_EQ(pSource->getRestoreOrder()[4], 9U);
    EXPECT_TRUE(pSource->hasTarget(QEL_WString("f")));
    EXPECT_FALSE(pSource->hasTarget(QEL_WString("g")));
}

TEST(DataSource, KeyOfAnotherObjectIsRefusedAndNothingKept)
{
    Model model;
    QEL_RestoreTarget* pTarget = model.target("f");
    QEL_RestoreTarget* pOther = model.target("g");
    // Left inactive on purpose. An active source refuses any further target because of its state,
    // which would hide the check of the key.
    QEL_DataSource* pSource = model.source({key(kA, 1, 1)}, {pTarget}, false);
    struct Case {
        const char* name;
        QEL_MuxKey offered;
    };
    // Each case changes one property of the source's first key and leaves the others as they were.
    const std::vector<Case> cases = {
        {"other sequence", key(kA, 1, 2)},
        {"other copy", key(kA, 2, 1)},
        {"other description", key(kA, 1, 1, "else")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(raised([&] { pSource->addRestoreTarget(pOther, 1.0, c.offered); }), 9206);
        // The key is checked before the target is taken in, so a refused call leaves the source
        // without g.
        EXPECT_FALSE(pSource->hasTarget(QEL_WString("g")));
    }
}

TEST(DataSource, CallsInTheWrongState)
{
    Model model;
    QEL_RestoreTarget* pTarget = model.target("f");
    QEL_DataSource* pNew = model.source({key(kA, 1, 1)}, {pTarget}, false);
    bool busy = false;
    // A NEW source has neither targets to offer nor fields to read. These calls need it to be
    // active or ignored first.
    EXPECT_EQ(raised([&] { pNew->getRestorableTargetsFor(kA, 1, busy); }), 9211);
    EXPECT_EQ(raised([&] { pNew->getCopyNumber(); }), 9211);
    EXPECT_EQ(raised([&] { pNew->getRestoreOrder(); }), 9211);
    QEL_DataSource* pActive = model.source({key(kA, 1, 2)}, {pTarget});
    // The key fits this time, so the state alone is the reason for the refusal. Targets have to be
    // added before activation.
    EXPECT_EQ(raised([&] { pActive->addRestoreTarget(pTarget, 1.0, key(kA, 1, 2)); }), 9211);
    EXPECT_EQ(raised([&] { pActive->setActive(model.mRegistry, model.mpcCollection); }), 9211);
    QEL_LivingPointer<QEL_DataSource> empty(new QEL_DataSource(), model.mpcCollection);
    // Activation needs at least one key. The refusal leaves the source NEW, not half activated.
    EXPECT_EQ(raised([&] { empty->setActive(model.mRegistry, model.mpcCollection); }), 9203);
    EXPECT_EQ(empty->getState(), QEL_DataSource::NEW);
}

TEST(DataSource, CopyZeroServesEveryCopyAndCopyTwoOnlyTwo)
{
    struct Case {
        int32_t sourceCopy;
        int32_t asked;
        size_t expected;
    };
    // Source copy, copy asked for, and number of targets expected. A copy-0 source answers for
    // copies 1, 2 and 3, while a copy-2 source answers for 2 alone.
    const std::vector<Case> cases = {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {2, 2, 1}, {2, 1, 0}, {2, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceCopy) + " asked for " + std::to_string(c.asked));
        Model model;
        QEL_DataSource* pSource = model.source({key(kA, c.sourceCopy, 1)}, {model.target("f")});
        // Starts as true to show that the call writes the flag itself, also when it has nothing to
        // offer.
        bool busy = true;
        EXPECT_EQ(names(pSource->getRestorableTargetsFor(kA, c.asked, busy)).size(), c.expected);
        EXPECT_FALSE(busy);
        // Being asked for a copy it doesn't hold must not retire the source, as another session
        // may still ask for the right one.
        EXPECT_TRUE(pSource->isActive());
    }
}

TEST(DataSource, ObjectOnTwoServersSharesOneDevice)
{
    Model model;
    QEL_RestoreTarget* pTarget = model.target("f");
    // One object, on media index 3 at the first server and 4 at the second. Activation has to join
    // both places in one device, because the object may be delivered from only one of them at a
    // time.
    QEL_DataSource* pSource = model.source({key(kA, 1, 1, "obj", {3}), key(kB, 1, 1, "obj", {4})}, {pTarget});
    QEL_LivingPointer<QEL_StorageDevice> onA = model.device(kA, 3);
    ASSERT_NE(onA.get(), nullptr);
    EXPECT_EQ(onA.get(), model.device(kB, 4).get());
    // The first server's key gives the order; the second leaves it.
    EXPECT_EQ(pSource->getRestoreOrder()[0], 3U);
    bool busy = false;
    EXPECT_EQ(names(pSource->getRestorableTargetsFor(kB, 1, busy)), std::vector<std::string>{"f"});
    // A server without a key for this object gets an empty list, and the source stays active for
    // the others.
    EXPECT_TRUE(names(pSource->getRestorableTargetsFor(server("SRV_C"), 1, busy)).empty());
    EXPECT_TRUE(pSource->isActive());
    // The caller owns the returned key, hence the unique_ptr.
    std::unique_ptr<QEL_MuxKey> pOnB(pSource->getMuxKeyFor(kB));
    ASSERT_TRUE(pOnB);
    EXPECT_EQ(pOnB->getServerInfo(), kB);
    EXPECT_EQ(pSource->getMuxKeyFor(server("SRV_C")), nullptr);
}

TEST(DataSource, LaterKeyOfTheFirstServerReplacesTheOrder)
{
    Model model;
    QEL_RestoreTarget* pF = model.target("f");
    QEL_RestoreTarget* pG = model.target("g");
    // Built by hand because Model::source would join every key with every target, and here each
    // call needs its own key and target.
    QEL_LivingPointer<QEL_DataSource> source(new QEL_DataSource(), model.mpcCollection);
    source->addRestoreTarget(pF, 1.0, key(kA, 1, 1, "obj", {1}));
    source->addRestoreTarget(pF, 1.0, key(kB, 1, 1, "obj", {2}));
    // Ignoring takes the source out of NEW, which getRestoreOrder requires, without registering
    // any device.
    source->setIgnore();
    EXPECT_EQ(source->getRestoreOrder()[0], 1U);
    QEL_LivingPointer<QEL_DataSource> again(new QEL_DataSource(), model.mpcCollection);
    again->addRestoreTarget(pF, 1.0, key(kA, 1, 1, "obj", {1}));
    // Same server and same object, but another position. The later key replaces the earlier one,
    // so word 0 goes from 1 to 7.
    again->addRestoreTarget(pG, 1.0, key(kA, 1, 1, "obj", {7}));
    again->setIgnore();
    EXPECT_EQ(again->getRestoreOrder()[0], 7U);
}

// The keys of an object on several servers are walked in the order the
// table of 47 buckets gave them, whatever order they arrive in: that order
// picks the source's first server.
struct KeyOrderCase {
    const char* name;
    std::vector<const char*> hosts;  // the servers' keys in arrival order
};

void PrintTo(const KeyOrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class DataSourceKeyOrder : public ::testing::TestWithParam<KeyOrderCase> {};

TEST_P(DataSourceKeyOrder, KeysWalkInTheOrderOfTheTableOf47Buckets)
{
    Model model;
    QEL_RestoreTarget* pTarget = model.target("f");
    QEL_LivingPointer<QEL_DataSource> source(new QEL_DataSource(), model.mpcCollection);
    // The reference: a real hash set with the source's own bucket count, filled in the same order.
    QEL_HashSet<QEL_ServerInfo, QEL_MuxKey, QEL_ValHash<QEL_ServerInfo>> table(QEL_DataSource::kBuckets);
    uint32_t order = 0;
    for (const char* pHost : GetParam().hosts) {
        // The position is the arrival number, so it tells which key was kept for a server. In the
        // last case SRV@H1 arrives as number 1 and again as number 4.
        const QEL_MuxKey muxKey = key(server(pHost), 1, 1, "obj", {++order});
        source->addRestoreTarget(pTarget, 1.0, muxKey);
        table.put(muxKey.getServerInfo(), muxKey);
    }
    source->setIgnore();
    std::vector<std::string> expected;
    QEL_UnsafeMapIterator<QEL_ServerInfo, QEL_MuxKey, QEL_ValHash<QEL_ServerInfo>> walk(table, true);
    while (walk.next()) {
        // Server and arrival number are compared together, so a right order with the wrong key
        // still fails.
        expected.push_back(cat(walk.currentKey().getServerName(), walk.current().peekRestoreInfo().getPosition()[0]));
    }
    std::vector<std::string> walked;
    for (const auto& [on, muxKey] : source->getMuxKeys()) {
        walked.push_back(cat(on.getServerName(), muxKey.peekRestoreInfo().getPosition()[0]));
    }
    EXPECT_EQ(walked, expected);
    // getAnyMuxKey isn't a free choice: it has to be the first key of the walk.
    EXPECT_EQ(cat(source->getAnyMuxKey().getServerInfo().getServerName(),
                  source->getAnyMuxKey().peekRestoreInfo().getPosition()[0]),
              expected.front());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, DataSourceKeyOrder,
    ::testing::Values(KeyOrderCase{"one_server", {"SRV@HOSTA"}},
                      KeyOrderCase{"two_servers", {"SRV@HOSTA", "SRV@HOSTB"}},
                      KeyOrderCase{"two_servers_the_other_way", {"SRV@HOSTB", "SRV@HOSTA"}},
                      KeyOrderCase{"six_servers", {"SRV@H6", "SRV@H2", "SRV@H5", "SRV@H1", "SRV@H4", "SRV@H3"}},
                      KeyOrderCase{"a_server_again_keeps_its_place", {"SRV@H1", "SRV@H2", "SRV@H3", "SRV@H1"}}),
    [](const ::testing::TestParamInfo<KeyOrderCase>& info) { return std::string(info.param.name); });

// Final means restored or failed. The source is retired by the query itself, and only when the
// copy asked for is one it serves.
TEST(DataSource, IgnoresItselfOnceEveryTargetIsFinal)
{
    struct Case {
        const char* name;
        std::vector<int32_t> states;
        int32_t asked;
        bool ignored;
        bool busy;
        size_t offered;
    };
    // In the third case state 4 sets the busy flag while state 2 is the one target offered. In the
    // fourth the new target is neither offered nor busy, but it isn't final either, so the source
    // stays active.
    const std::vector<Case> cases = {
        {"all restored or failed", {8, 16}, 1, true, false, 0},
        {"all final, other copy asked", {8, 16}, 2, false, false, 0},
        {"one being restored", {4, 2}, 1, false, true, 1},
        {"one new", {1, 8}, 1, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        std::vector<QEL_RestoreTarget*> targets;
        for (size_t i = 0; i < c.states.size(); ++i) {
            std::string name = "t";
            name += std::to_string(i);
            targets.push_back(model.target(name.c_str(), c.states[i]));
        }
        // The targets are already in their states before the source is activated, so what the
        // query finds is exactly the row of the table.
        QEL_DataSource* pSource = model.source({key(kA, 1, 1)}, targets);
        bool busy = false;
        EXPECT_EQ(pSource->getRestorableTargetsFor(kA, c.asked, busy).size(), static_cast<int32_t>(c.offered));
        EXPECT_EQ(busy, c.busy);
        // Read after the query on purpose, since activation alone doesn't retire the source.
        EXPECT_EQ(pSource->getState() == QEL_DataSource::IGNORED, c.ignored);
    }
}

// ---- storage devices ----------------------------------------------------------

class DeviceKind : public ::testing::TestWithParam<uint8_t> {
protected:
    // The test parameter is the media class. Disk makes a random access device, and the other
    // value used here a sequential one.
    bool random() const { return GetParam() == QEL_RestoreInfo::kDiskMedia; }
    // Makes an active source with one target on the first server, copy 1. Word 0 of the order is
    // the media index, so sources that share it share a device.
    QEL_DataSource* onDevice(const char* pName, std::array<uint32_t, 5> order, int32_t sequence)
    {
        return mModel.source({key(kA, 1, sequence, pName, order, GetParam())}, {mModel.target(pName)});
    }
    // Finds the device at media index 0. It exists only once a source with word 0 equal to 0 has
    // been made, so onDevice has to come first.
    QEL_StorageDevice& device() { return *mModel.device(kA, 0); }
    Model mModel;
};

TEST_P(DeviceKind, ActivateNextDeactivate)
{
    QEL_DataSource* pFirst = onDevice("a", {0, 1}, 1);
    QEL_DataSource* pSecond = onDevice("b", {0, 2}, 2);
    QEL_StorageDevice& dev = device();
    EXPECT_EQ(dev.getKind(), random() ? QEL_StorageDevice::RANDOM_ACCESS : QEL_StorageDevice::SEQUENTIAL);
    // A device hands out sources to sessions only, so next before activate is refused.
    EXPECT_EQ(raised([&] { dev.next(kA, 1); }), 9211);
    ASSERT_TRUE(dev.activate());
    EXPECT_EQ(dev.getState(), QEL_StorageDevice::IN_USE);
    // Activation picks no source yet. The first successful next does.
    EXPECT_EQ(raised([&] { dev.getCurrentDataSource(); }), 9211);
    ASSERT_TRUE(dev.next(kA, 1));
    EXPECT_EQ(dev.getCurrentDataSource(), pFirst);
    ASSERT_TRUE(dev.next(kA, 1));
    EXPECT_EQ(dev.getCurrentDataSource(), pSecond);
    // Back to the first after the end: nothing marks it taken here.
    ASSERT_TRUE(dev.next(kA, 1));
    EXPECT_EQ(dev.getCurrentDataSource(), pFirst);
    // The sources are copy 1 on the first server, so another copy or another server finds nothing.
    EXPECT_FALSE(dev.next(kA, 2));
    EXPECT_FALSE(dev.next(kB, 1));
    EXPECT_EQ(dev.getState(), QEL_StorageDevice::IN_USE);
    // A next that finds nothing also clears the current source, but the session keeps the device
    // until deactivate.
    EXPECT_EQ(raised([&] { dev.getCurrentDataSource(); }), 9211);
    dev.deactivate();
    EXPECT_EQ(dev.getState(), QEL_StorageDevice::IDLE);
    EXPECT_EQ(dev.getSessionCount(), 0U);
}

TEST_P(DeviceKind, SecondSession)
{
    onDevice("a", {0, 1}, 1);
    onDevice("b", {0, 2}, 2);
    QEL_StorageDevice& dev = device();
    ASSERT_TRUE(dev.activate());
    ASSERT_TRUE(dev.next(kA, 1));
    // A random access device takes a second session while the first is still reading, a sequential
    // one refuses it and its count stays at 1.
    EXPECT_EQ(dev.activate(), random());
    EXPECT_EQ(dev.getSessionCount(), random() ? 2U : 1U);
    if (random()) {
        dev.deactivate();
        // One of two sessions has left, so the device isn't idle but goes on delivering for the
        // other.
        EXPECT_EQ(dev.getState(), QEL_StorageDevice::DELIVERING);
    }
}

TEST_P(DeviceKind, BusySourceIsSkipped)
{
    QEL_DataSource* pFirst = onDevice("a", {0, 1}, 1);
    QEL_DataSource* pSecond = onDevice("b", {0, 2}, 2);
    QEL_StorageDevice& dev = device();
    ASSERT_TRUE(dev.activate());
    ASSERT_TRUE(dev.next(kA, 1));
    EXPECT_EQ(dev.getCurrentDataSource(), pFirst);
    // The first object's file is being restored: every sweep skips it.
    mModel.mTargets.front()->setState(QEL_RestoreTarget::BEING_RESTORED);
    ASSERT_TRUE(dev.next(kA, 1));
    EXPECT_EQ(dev.getCurrentDataSource(), pSecond);
    ASSERT_TRUE(dev.next(kA, 1));
    EXPECT_EQ(dev.getCurrentDataSource(), pSecond);
}

TEST_P(DeviceKind, RestoreOrderIsOneHundredSixtyBitNumber)
{
    // Word 0 is the media index too, so the objects share a device only when
    // it is equal; one object on two servers joins them.
    QEL_DataSource* pWord4 = onDevice("word4", {7, 0, 0, 0, 2}, 2);
    QEL_DataSource* pWord1 = onDevice("word1", {7, 1, 0, 0, 0}, 3);
    QEL_DataSource* pLowWord4 = onDevice("lowword4", {7, 0, 0, 0, 1}, 4);
    // Its key on the first server has 7 in word 0, which puts it on the shared device, while the
    // one on the second server has 0xFFFFFFFF and sorts it last. The words must be compared as
    // unsigned, or it would come first.
    QEL_DataSource* pLast =
        mModel.source({key(kB, 1, 5, "last", {0xFFFFFFFFU}, GetParam()), key(kA, 1, 5, "last", {7}, GetParam())},
                      {mModel.target("last")});
    QEL_DataSource* pFirst =
        mModel.source({key(kA, 1, 6, "first", {7, 0, 0, 0, 0}, GetParam())}, {mModel.target("first")});
    std::vector<QEL_DataSource*> seen;
    QEL_UnsafeCollectionIterator<QEL_DataSource*> iter(mModel.device(kA, 7)->getDataSources(), true);
    while (iter.next()) {
        seen.push_back(iter.current());
    }
    // Word 0 weighs most and word 4 least: {7,0,0,0,0}, {7,0,0,0,1}, {7,0,0,0,2}, then
    // {7,1,0,0,0}. By sequence number that is 6, 4, 2, 3, 5.
    EXPECT_EQ(seen, (std::vector<QEL_DataSource*>{pFirst, pLowWord4, pWord4, pWord1, pLast}));
    EXPECT_EQ(mModel.device(kB, 0xFFFFFFFFU).get(), mModel.device(kA, 7).get());
}

// Runs each test of the fixture once per kind of device.
INSTANTIATE_TEST_SUITE_P(Kinds, DeviceKind, ::testing::Values(QEL_RestoreInfo::kDiskMedia, uint8_t(8)),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                             return info.param == QEL_RestoreInfo::kDiskMedia ? "RandomAccess" : "Sequential";
                         });

TEST(StorageDevice, AllSourcesIgnoredStaysIdle)
{
    Model model;
    QEL_DataSource* pSource = model.source({key(kA, 1, 1)}, {model.target("f")});
    pSource->setIgnore();
    QEL_StorageDevice& dev = *model.device(kA, 0);
    // An ignored source doesn't count as work, so no session is taken on. The second call below
    // shows that the first refusal left nothing behind.
    EXPECT_FALSE(dev.activate());
    EXPECT_EQ(dev.getState(), QEL_StorageDevice::IDLE);
    EXPECT_FALSE(dev.activate());
}

TEST(StorageDevice, IndexHashAndText)
{
    const QEL_StorageDevice::Index index(QEL_WString("SRV"), 5);
    // The name's hash is combined with the media index by exclusive or.
    EXPECT_EQ(index.hashCode(), QEL_WString("SRV").hash() ^ 5U);
    EXPECT_STREQ(index.toString().data(), "SRV; 5");
    EXPECT_TRUE(index == QEL_StorageDevice::Index(QEL_WString("SRV"), 5));
    EXPECT_FALSE(index == QEL_StorageDevice::Index(QEL_WString("SRV"), 6));
}

// ---- the device manager -------------------------------------------------------

namespace {

// Devices on media indexes of their own, each with its sources.
class ManagerModel : public Model {
public:
    // Puts one source with one target on a device of its own. The order is the media index
    // followed by the sequence number, so on(kA, 1, 20, "one") gives {1, 20, 0, 0, 0}.
    QEL_DataSource* on(const QEL_ServerInfo& srv, uint32_t media, int32_t sequence, const char* pName,
                       uint8_t mediaClass = QEL_RestoreInfo::kDiskMedia)
    {
        return source({key(srv, 1, sequence, pName, {media, static_cast<uint32_t>(sequence)}, mediaClass)},
                      {target(pName)});
    }
    // The devices come from the registry, so their sources must have been made before. The manager
    // is activated once, after the last device is in.
    void addAll(const std::vector<std::pair<QEL_ServerInfo, uint32_t>>& devices)
    {
        for (const auto& d : devices) {
            mManager.addDevice(device(d.first, d.second));
        }
        mManager.activate();
    }
    QEL_StorageDeviceManager mManager;
};

}  // namespace

TEST(StorageDeviceManager, TwoClassesBindTwoSessionsInPassOne)
{
    ManagerModel m;
    const QEL_ServerInfo classTwo = server("SRV@HOSTA", "MC2");
    QEL_DataSource* pOne = m.on(kA, 1, 20, "one");
    // The same server name as the first but another class, and a lower sequence number on another
    // media index.
    QEL_DataSource* pTwo = m.on(classTwo, 2, 10, "two");
    m.addAll({{kA, 1}, {classTwo, 2}});
    // The class is part of the server entry, so each session reads its own
    // class; the first-pass counts are kept per class.
    ASSERT_TRUE(m.mManager.bindSession(0, classTwo));
    EXPECT_EQ(m.mManager.getDataSourceForSession(0), pTwo);
    ASSERT_TRUE(m.mManager.bindSession(1, kA));
    EXPECT_EQ(m.mManager.getDataSourceForSession(1), pOne);
    EXPECT_EQ(m.device(kA, 1)->getSessionCount(), 1U);
    EXPECT_EQ(m.device(classTwo, 2)->getSessionCount(), 1U);
    // Session 1 still has its device, and a bound session can't be bound again.
    EXPECT_EQ(raised([&] { m.mManager.bindSession(1, kA); }), 9206);
}

TEST(StorageDeviceManager, SecondSessionOfRandomDeviceBindsInPassThree)
{
    ManagerModel m;
    QEL_DataSource* pFirst = m.source({key(kA, 1, 1, "a", {0, 1})}, {m.target("a")});
    QEL_DataSource* pSecond = m.source({key(kA, 1, 2, "b", {0, 2})}, {m.target("b")});
    m.addAll({{kA, 0}});
    ASSERT_TRUE(m.mManager.bindSession(0, kA));
    EXPECT_EQ(m.mManager.getDataSourceForSession(0), pFirst);
    // The supervisor would now send a's target: it is being restored.
    m.mTargets[0]->setState(QEL_RestoreTarget::BEING_RESTORED);
    ASSERT_TRUE(m.mManager.bindSession(1, kA));
    EXPECT_EQ(m.mManager.getDataSourceForSession(1), pSecond);
    // Both sessions share the one device, which is possible because its media is disk.
    EXPECT_EQ(m.device(kA, 0)->getSessionCount(), 2U);
}

TEST(StorageDeviceManager, SequentialDeviceRefusesSecondSession)
{
    ManagerModel m;
    // Media class 8 makes the device sequential, so it can serve a single session.
    m.source({key(kA, 1, 1, "a", {0, 1}, 8)}, {m.target("a")});
    m.source({key(kA, 1, 2, "b", {0, 2}, 8)}, {m.target("b")});
    m.addAll({{kA, 0}});
    ASSERT_TRUE(m.mManager.bindSession(0, kA));
    EXPECT_FALSE(m.mManager.bindSession(1, kA));
    EXPECT_FALSE(m.mManager.isBound(1));
    // A failed bind leaves the session unknown to the manager, and next for an unknown session
    // raises 9201.
    EXPECT_EQ(raised([&] { m.mManager.next(1); }), 9201);
}

TEST(StorageDeviceManager, DryDeviceHandsItsSessionOn)
{
    ManagerModel m;
    QEL_DataSource* pOne = m.on(kA, 1, 1, "one");
    QEL_DataSource* pTwo = m.on(kA, 2, 2, "two");
    // A device that still has work, but on a server the session isn't bound to. Its sequence
    // number is the lowest, so taking it would show at once.
    m.on(kB, 3, 0, "elsewhere");
    m.addAll({{kA, 1}, {kA, 2}, {kB, 3}});
    ASSERT_TRUE(m.mManager.bindSession(0, kA));
    EXPECT_EQ(m.mManager.getDataSourceForSession(0), pOne);
    // Two steps, because a restorable target can't go to RESTORED directly.
    m.mTargets[0]->setState(QEL_RestoreTarget::BEING_RESTORED);
    m.mTargets[0]->setState(QEL_RestoreTarget::RESTORED);
    // Device 1 has nothing left, so next gives it up and binds the session to device 2. That is
    // why device 1 counts no session afterwards.
    ASSERT_TRUE(m.mManager.next(0));
    EXPECT_EQ(m.mManager.getDataSourceForSession(0), pTwo);
    EXPECT_EQ(m.device(kA, 1)->getSessionCount(), 0U);
    EXPECT_EQ(m.device(kB, 3)->getSessionCount(), 0U);
    m.mTargets[1]->setState(QEL_RestoreTarget::BEING_RESTORED);
    m.mTargets[1]->setState(QEL_RestoreTarget::RESTORED);
    // With both devices of this server dry, next returns false and unbinds the session itself,
    // though the other server still has a source.
    EXPECT_FALSE(m.mManager.next(0));
    EXPECT_FALSE(m.mManager.isBound(0));
}

TEST(StorageDeviceManager, IgnoreNextKeepsTheSessionWhereItIs)
{
    ManagerModel m;
    QEL_DataSource* pFirst = m.source({key(kA, 1, 1, "a", {0, 1})}, {m.target("a")});
    QEL_DataSource* pSecond = m.source({key(kA, 1, 2, "b", {0, 2})}, {m.target("b")});
    m.addAll({{kA, 0}});
    ASSERT_TRUE(m.mManager.bindSession(0, kA));
    // Holds for one call: the next below stays on a, and the one after it moves on to b.
    m.mManager.oneTimeIgnoreNextForSession(0);
    ASSERT_TRUE(m.mManager.next(0));
    EXPECT_EQ(m.mManager.getDataSourceForSession(0), pFirst);
    ASSERT_TRUE(m.mManager.next(0));
    EXPECT_EQ(m.mManager.getDataSourceForSession(0), pSecond);
    // Session 7 was never bound, so there is nothing to mark.
    EXPECT_EQ(raised([&] { m.mManager.oneTimeIgnoreNextForSession(7); }), 9201);
}

TEST(StorageDeviceManager, SegmentsPictureNamesDevicesSourcesAndTargets)
{
    ManagerModel m;
    // Media index 1 and sequence 4 give the order {1, 4, 0, 0, 0}, which the picture must show as
    // 1: 4: 0: 0: 0.
    m.on(kA, 1, 4, "file1");
    m.addAll({{kA, 1}});
    const std::string text = m.mManager.segmentsToString().data();
    // The whole picture is printed when a part isn't found, as the position alone would say
    // little.
    EXPECT_NE(text.find("=== on device ( SRV@HOSTA, MC1, SRV@MC1, 4 ) ==="), std::string::npos) << text;
    EXPECT_NE(text.find(", copy = 1 --> SRV@HOSTA: 1: 4: 0: 0: 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   path  SRV@HOSTA\n"), std::string::npos) << text;
    EXPECT_NE(text.find("         file1\n"), std::string::npos) << text;
}
