/*
 * Keeps the highest return code of the messages issued, plus two maxima that survive the narrower
 * clears. nlRaiseGlobalRC passes a message number to the installed keeper, whose set turns it into
 * a code through codeOfMessage and raises the values under the keeper's lock. Making the shared
 * keeper with instance does not install it: until nlSetGlobalRC is called, raises do nothing.
 * Reads and clears go ahead even when the lock cannot be taken, while set and overrideMaxRCs then
 * give up.
 */
#include "clientlib/ut/globalrc.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "clientlib/nls/amsglog.h"
#include "clientlib/nls/amsgrtrv.h"
#include "clientlib/ut/trace.h"
#include "clientlib/ut/trtestflags.h"

namespace {
// Messages whose return code is 4 whatever their severity, sorted.
const int32_t kWarningFour[] = {
    326,   1086,  1115,  1136,  1147,  1154,  1159,  1228,  1242,  1243,  1269,  1413,  1469,
    1753,  1754,  1802,  1803,  1804,  1946,  1947,  2838,  3008,  5154,  5279,  5823,  9085,
    9098,  9101,  9134,  9137,  9256,  9288,  9289,  9290,  9294,  9733,  9951,  9958,  14005,
    14007, 14008, 14017, 14018, 14025, 14037, 14042, 14044, 14045, 14077, 14084, 14973, 14987,
};

std::mutex gInstanceLock;
GlobalrC* gInstance = nullptr;               // guarded by gInstanceLock
std::atomic<GlobalrC*> gInstalled{nullptr};  // the keeper the message functions raise
}  // namespace

GlobalrC::GlobalrC() : mRc(0), mRcMacroMax(0), mRcMax(0), mLock{}, mHaveLock(false)
{
    // Without a mutex each lock call reports a failure: getters and clears still run, but set
    // changes nothing.
    mHaveLock = psMutexInit(&mLock, nullptr, nullptr) == 0;
}

GlobalrC::~GlobalrC()
{
    if (mHaveLock)
        psMutexDestroy(&mLock);
}

bool GlobalrC::lock(const char* source, int32_t line)
{
    if (mHaveLock && psMutexLock(&mLock, 0) == 0)
        return true;
    trFlagPrintf(TR_EXTRC, __FILE__, __LINE__, "Unable to acquire global rc mutex\n");
    nlprintf(9999, source, line, "Unable to acquire global rc mutex\n");
    return false;
}

bool GlobalrC::unlock(const char* source, int32_t line)
{
    if (mHaveLock && psMutexUnlock(&mLock) == 0)
        return true;
    trFlagPrintf(TR_EXTRC, __FILE__, __LINE__, "Unable to release global rc mutex\n");
    nlprintf(9999, source, line, "Unable to release global rc mutex\n");
    return false;
}

// The local Release object unlocks after body's result has been evaluated, which lets one form
// serve the getters, whose bodies return a code, and the clears, whose bodies return nothing. A
// failed unlock is reported but does not alter the result.
template <class Body>
auto GlobalrC::evenUnlocked(Body body) -> decltype(body())
{
    const bool locked = lock(__FILE__, __LINE__);
    struct Release {
        GlobalrC* pKeeper;
        bool locked;
        ~Release()
        {
            if (locked)
                pKeeper->unlock(__FILE__, __LINE__);
        }
    } release{this, locked};
    return body();
}

// The table is tested first and so overrides the severity. Message 2046 gives 12 unless the test
// flag AUDITLOGRC is on; then a positive flag value is itself the code, and 0 or less gives 8.
int32_t GlobalrC::codeOfMessage(int32_t msgNum)
{
    if (std::binary_search(std::begin(kWarningFour), std::end(kWarningFour), msgNum))
        return 4;
    if (msgNum == 9999)
        return 12;
    if (msgNum == 2046) {
        if (!trTestFlagOn("AUDITLOGRC"))
            return 12;
        int32_t value = trTestFlagValue("AUDITLOGRC");
        return value > 0 ? value : 8;
    }
    switch (nlGetMsgSeverity(msgNum)) {
    case 3:
    case 6:
    case 7:
        return 12;
    case 5:
        return 8;
    default:
        return 0;
    }
}

bool GlobalrC::set(int32_t msgNum)
{
    trFlagPrintf(TR_ENTER, __FILE__, __LINE__, "ENTER =====> %s\n", "GlobalrC::set");
    // The severity lookup takes the repository lock; it is done before the
    // keeper's lock so that the two never nest.
    int32_t code = codeOfMessage(msgNum);
    if (!lock(__FILE__, __LINE__))
        return false;
    trFlagPrintf(TR_EXTRC_DETAIL, __FILE__, __LINE__, "GlobalrC::set: before rc = %d, macro max = %d, max = %d\n", mRc,
                 mRcMacroMax, mRcMax);
    bool changed = false;
    // The maxima need no test of their own when code is not above rc, since a raise lifts them
    // along with it. After clearRC with a macro max of 12, code 8 sets rc to 8, leaves the macro
    // max at 12 and counts as a change.
    if (code > mRc) {
        trFlagPrintf(TR_EXTRC, __FILE__, __LINE__, "msgNum = %d changed the Global RC.\n", msgNum);
        trFlagPrintf(TR_EXTRC, __FILE__, __LINE__, "old rc = %d, new rc = %d\n", mRc, code);
        mRc = code;
        mRcMacroMax = std::max(mRcMacroMax, code);
        mRcMax = std::max(mRcMax, code);
        changed = true;
    }
    trFlagPrintf(TR_EXTRC_DETAIL, __FILE__, __LINE__, "GlobalrC::set: after rc = %d, macro max = %d, max = %d\n", mRc,
                 mRcMacroMax, mRcMax);
    if (!unlock(__FILE__, __LINE__))
        changed = false;
    trFlagPrintf(TR_EXIT, __FILE__, __LINE__, "EXIT  <===== %s\n", "GlobalrC::set");
    return changed;
}

int32_t GlobalrC::get()
{
    return evenUnlocked([this] { return mRc; });
}

int32_t GlobalrC::getMacroMax()
{
    return evenUnlocked([this] { return mRcMacroMax; });
}

int32_t GlobalrC::getMax()
{
    return evenUnlocked([this] { return mRcMax; });
}

int32_t GlobalrC::clearRC()
{
    evenUnlocked([this] { mRc = 0; });
    return 1;
}

int32_t GlobalrC::clearMacroRC()
{
    evenUnlocked([this] {
        mRc = 0;
        mRcMacroMax = 0;
    });
    return 1;
}

int32_t GlobalrC::clearAllRC()
{
    evenUnlocked([this] {
        mRc = 0;
        mRcMacroMax = 0;
        mRcMax = 0;
    });
    return 1;
}

bool GlobalrC::overrideMaxRCs(int32_t value)
{
    if (!lock(__FILE__, __LINE__))
        return false;
    mRc = value;
    mRcMacroMax = value;
    mRcMax = value;
    // A failed unlock answers false although the three values are already set.
    return unlock(__FILE__, __LINE__);
}

GlobalrC* GlobalrC::instance()
{
    std::lock_guard<std::mutex> guard(gInstanceLock);
    if (gInstance == nullptr)
        gInstance = new GlobalrC;
    return gInstance;
}

void GlobalrC::destroy()
{
    std::lock_guard<std::mutex> guard(gInstanceLock);
    // Withdrawn before the delete so that later raises find null instead of a deleted object; a
    // different keeper installed by the application stays installed.
    if (gInstalled.load() == gInstance)
        gInstalled.store(nullptr);
    delete gInstance;
    gInstance = nullptr;
}

void nlSetGlobalRC(GlobalrC* keeper)
{
    gInstalled.store(keeper);
}

GlobalrC* nlGetGlobalRC()
{
    return gInstalled.load();
}

void nlRaiseGlobalRC(int32_t msgNum)
{
    GlobalrC* pKeeper = gInstalled.load();
    if (pKeeper != nullptr)
        pKeeper->set(msgNum);
}
