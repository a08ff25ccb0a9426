#ifndef KORVANE_CLIENTLIB_UT_GLOBALRC_H
#define KORVANE_CLIENTLIB_UT_GLOBALRC_H

#include <cstdint>

#include "clientlib/winnt/psthread.h"

// The process-wide return-code keeper: the highest return code raised by the
// messages issued so far (rc), and two running maxima that only the matching
// clear operations lower. A message number raises rc to the message's return
// code (4, 8 or 12 by its number or severity).
//
// Threading: every operation takes the keeper's own lock (mLock) for the
// values it reads or changes.
class GlobalrC {
public:
    GlobalrC();
    ~GlobalrC();
    GlobalrC(const GlobalrC&) = delete;
    GlobalrC& operator=(const GlobalrC&) = delete;

    // Raises the codes from a message number; answers whether rc changed.
    bool set(int32_t msgNum);
    int32_t get();
    int32_t getMacroMax();
    int32_t getMax();
    int32_t clearRC();
    int32_t clearMacroRC();
    int32_t clearAllRC();
    // Sets all three codes; answers whether the lock was taken and released.
    bool overrideMaxRCs(int32_t value);

    // The return code that a message number carries.
    static int32_t codeOfMessage(int32_t msgNum);

    // The process-wide keeper, made on first use, and its release.
    static GlobalrC* instance();
    static void destroy();

private:
    bool lock(const char* source, int32_t line);
    bool unlock(const char* source, int32_t line);
    // Runs body under the lock; when the lock cannot be taken (reported by
    // lock), runs it all the same.
    template <class Body>
    auto evenUnlocked(Body body) -> decltype(body());

    int32_t mRc;
    int32_t mRcMacroMax;
    int32_t mRcMax;
    psMutex_t mLock;
    bool mHaveLock;
};

// The keeper that the message functions raise; the application installs it
// (null, the default, means that messages raise no return code).
void nlSetGlobalRC(GlobalrC* keeper);
GlobalrC* nlGetGlobalRC();
// Raises the installed keeper, if any, from a message number.
void nlRaiseGlobalRC(int32_t msgNum);

#endif
