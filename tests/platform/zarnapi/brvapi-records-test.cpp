// The record layouts are what callers compiled against another build rely on:
// every size and offset is checked against the numbers peers use.
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/zarnapi/brvapi.h"

namespace {
// Pins the binary layout of the brv records and the numbers of the return codes. Two macros fill a
// table at namespace scope, in which a row pairs a size or offset computed by the compiler with
// the literal that peers use, and one test walks that table. The second test stands apart from the
// table and keeps the chosen codes clear of the binding ones. Neither calls a function of the API,
// so no set-up, root or session is needed.
struct Layout {
    // A string literal built by the macros below. It is printed when the row fails, because the
    // two numbers alone would not tell which field moved.
    const char* what;
    size_t actual;
    size_t expected;
};

// Stringizing keeps the label and the checked field in step: AT(brvDate, month, 2) becomes
// {"brvDate.month", offsetof(brvDate, month), 2}. The field may be a path such as objName.hl,
// which offsetof resolves through the nested record.
#define AT(type, field, off)                         \
    Layout                                           \
    {                                                \
#type "." #field, offsetof(type, field), off \
    }
// A size row catches what offsets cannot: a field appended at the end or changed tail padding
// moves no earlier field but alters sizeof, and with it the memory a peer sets aside.
#define SIZE(type, size)                    \
    Layout                                  \
    {                                       \
        "sizeof " #type, sizeof(type), size \
    }

// The numbers include padding and 8-byte pointers, so a build with other alignment or pointer
// width fails here. Nested rows can be checked by hand: brvObjName has hl at 1025, ll at 2050 and
// objType at 2307; in brvArchResp the name starts at 2, which gives 1027, 2052 and 2309. When a
// record gains a field, add its row rather than adjusting the numbers of its neighbours, since
// those are what existing callers were compiled with.
const Layout kLayouts[] = {
    SIZE(brvUint64, 8),
    AT(brvUint64, lo, 4),
    SIZE(brvDate, 8),
    AT(brvDate, month, 2),
    AT(brvDate, second, 6),
    SIZE(brvSetUpRec, 4120),
    AT(brvSetUpRec, dir, 2),
    AT(brvSetUpRec, optFile, 1282),
    AT(brvSetUpRec, logDir, 2562),
    AT(brvSetUpRec, reserved1, 3848),
    AT(brvSetUpRec, reserved2, 3856),
    SIZE(brvApiVersionRec, 16),
    AT(brvApiVersionRec, version, 2),
    AT(brvApiVersionRec, release, 4),
    AT(brvApiVersionRec, level, 6),
    AT(brvApiVersionRec, subLevel, 8),
    SIZE(brvAppVersionRec, 10),
    SIZE(brvInitIn, 128),
    AT(brvInitIn, apiVersion, 8),
    AT(brvInitIn, node, 16),
    AT(brvInitIn, owner, 24),
    AT(brvInitIn, password, 32),
    AT(brvInitIn, appType, 56),
    AT(brvInitIn, optFile, 64),
    AT(brvInitIn, options, 72),
    AT(brvInitIn, useApiBuffers, 112),
    AT(brvInitIn, numApiBuffers, 116),
    AT(brvInitIn, appVersion, 120),
    SIZE(brvInitOut, 216),
    SIZE(brvSessInfo, 2028),
    AT(brvSessInfo, serverHost, 2),
    AT(brvSessInfo, serverPort, 68),
    AT(brvSessInfo, serverDate, 70),
    AT(brvSessInfo, serverType, 78),
    AT(brvSessInfo, serverVersion, 112),
    AT(brvSessInfo, serverRelease, 114),
    AT(brvSessInfo, serverLevel, 116),
    AT(brvSessInfo, serverSubLevel, 118),
    AT(brvSessInfo, nodeType, 120),
    AT(brvSessInfo, fsDelim, 137),
    AT(brvSessInfo, hlDelim, 138),
    AT(brvSessInfo, compression, 139),
    AT(brvSessInfo, archDel, 140),
    AT(brvSessInfo, backDel, 141),
    AT(brvSessInfo, maxBytesPerTxn, 144),
    AT(brvSessInfo, maxObjPerTxn, 148),
    AT(brvSessInfo, id, 150),
    AT(brvSessInfo, owner, 215),
    AT(brvSessInfo, confFile, 280),
    AT(brvSessInfo, noTrace, 1560),
    AT(brvSessInfo, domainName, 1561),
    AT(brvSessInfo, policySetName, 1592),
    AT(brvSessInfo, polActDate, 1624),
    AT(brvSessInfo, dfltMCName, 1632),
    AT(brvSessInfo, gpBackRetn, 1664),
    AT(brvSessInfo, gpArchRetn, 1666),
    AT(brvSessInfo, serverName, 1668),
    SIZE(brvRegFSRec, 544),
    AT(brvRegFSRec, fsName, 8),
    AT(brvRegFSRec, fsType, 16),
    AT(brvRegFSRec, occupancy, 24),
    AT(brvRegFSRec, driveLetter, 40),
    AT(brvRegFSRec, fsInfoLength, 42),
    AT(brvRegFSRec, fsInfo, 44),
    SIZE(brvUpdFSRec, 576),
    AT(brvUpdFSRec, fsType, 8),
    AT(brvUpdFSRec, driveLetter, 32),
    AT(brvUpdFSRec, fsInfoLength, 34),
    AT(brvUpdFSRec, fsInfo, 36),
    AT(brvUpdFSRec, protectSize, 564),
    SIZE(brvObjName, 2308),
    AT(brvObjName, hl, 1025),
    AT(brvObjName, ll, 2050),
    AT(brvObjName, objType, 2307),
    SIZE(brvObjAttr, 112),
    AT(brvObjAttr, owner, 2),
    AT(brvObjAttr, sizeEstimate, 68),
    AT(brvObjAttr, objCompressed, 76),
    AT(brvObjAttr, objInfoLength, 80),
    AT(brvObjAttr, objInfo, 88),
    AT(brvObjAttr, mcNameP, 96),
    AT(brvObjAttr, reserved, 104),
    SIZE(brvArchSendRec, 16),
    AT(brvArchSendRec, descr, 8),
    SIZE(brvDataBlk, 24),
    AT(brvDataBlk, bufferLen, 4),
    AT(brvDataBlk, numBytes, 8),
    AT(brvDataBlk, bufferPtr, 16),
    SIZE(brvDelInfo, 12),
    AT(brvDelInfo, objId, 4),
    SIZE(brvGetList, 24),
    AT(brvGetList, numObjId, 4),
    AT(brvGetList, objId, 8),
    AT(brvGetList, partialObjData, 16),
    SIZE(brvArchQueryRec, 64),
    AT(brvArchQueryRec, objName, 8),
    AT(brvArchQueryRec, owner, 16),
    AT(brvArchQueryRec, insDateLowerBound, 24),
    AT(brvArchQueryRec, insDateUpperBound, 32),
    AT(brvArchQueryRec, expDateLowerBound, 40),
    AT(brvArchQueryRec, expDateUpperBound, 48),
    AT(brvArchQueryRec, descr, 56),
    SIZE(brvBackQueryRec, 40),
    AT(brvBackQueryRec, objName, 8),
    AT(brvBackQueryRec, owner, 16),
    AT(brvBackQueryRec, objState, 24),
    AT(brvBackQueryRec, pitDate, 26),
    SIZE(brvMCQueryRec, 24),
    AT(brvMCQueryRec, mcName, 8),
    AT(brvMCQueryRec, mcDetail, 16),
    SIZE(brvArchResp, 4532),
    AT(brvArchResp, objName.fs, 2),
    AT(brvArchResp, objName.hl, 1027),
    AT(brvArchResp, objName.ll, 2052),
    AT(brvArchResp, objName.objType, 2309),
    AT(brvArchResp, mcName, 2316),
    AT(brvArchResp, objId, 2412),
    AT(brvArchResp, mediaClass, 2428),
    AT(brvArchResp, insDate, 2430),
    AT(brvArchResp, expDate, 2438),
    AT(brvArchResp, descr, 2446),
    AT(brvArchResp, restoreOrder, 2960),
    AT(brvArchResp, sizeEstimate, 2980),
    AT(brvArchResp, objCompressed, 2988),
    AT(brvArchResp, objInfoLength, 2994),
    AT(brvArchResp, objInfo, 2996),
    SIZE(brvBackResp, 4600),
    SIZE(brvABackResp, 4180),
    SIZE(brvFSResp, 1672),
    AT(brvFSResp, fsName, 2),
    SIZE(brvMCResp, 468),
    AT(brvMCResp, mcName, 2),
    AT(brvMCResp, archCopyGroupName, 292),
    SIZE(brvLogEventRec, 16),
    AT(brvLogEventRec, message, 0),
    AT(brvLogEventRec, logType, 8),
    SIZE(brvReqBufIn, 8),
    AT(brvReqBufIn, sessHandle, 4),
    SIZE(brvReqBufOut, 16),
    AT(brvReqBufOut, bufferHandle, 2),
    AT(brvReqBufOut, bufferLen, 4),
    AT(brvReqBufOut, dataPtr, 8),
    SIZE(brvSendBufIn, 24),
    AT(brvSendBufIn, sessHandle, 4),
    AT(brvSendBufIn, bufferHandle, 8),
    AT(brvSendBufIn, numBytes, 12),
    AT(brvSendBufIn, dataPtr, 16),
    SIZE(brvRelBufIn, 24),
    AT(brvRelBufIn, sessHandle, 4),
    AT(brvRelBufIn, bufferHandle, 8),
    AT(brvRelBufIn, dataPtr, 16),
};

TEST(BrvRecords, SizesAndOffsetsAreThoseCallersUse)
{
    // EXPECT instead of ASSERT lets the loop go on after a mismatch. One inserted field shifts all
    // that follow it, and the full list of failures shows where the shift begins.
    for (const Layout& l : kLayouts)
        EXPECT_EQ(l.actual, l.expected) << l.what;
}

TEST(BrvRecords, ChosenCodesDoNotReuseBindingOnes)
{
    // Held as literals, not as the header's constants, so that renumbering a constant cannot
    // change this list along with it.
    const int binding[] = {0, 2, 52, 121, 137, 157, 409, 610, 2002, 2014, 2021, 2041, 2062, 2070, 2200, 2302};
    const int chosen[] = {BRV_RC_BAD_RECORD,        BRV_RC_TEXT_TOO_LONG,     BRV_RC_NOT_SET_UP,
                          BRV_RC_OPTFILE_NOT_FOUND, BRV_RC_FS_NOT_REGISTERED, BRV_RC_CLASS_UNKNOWN,
                          BRV_RC_OBJ_UNKNOWN,       BRV_RC_NAME_NOT_BOUND,    BRV_RC_NOT_ALLOWED,
                          BRV_RC_NO_BUFFER,         BRV_RC_BAD_BUFFER,        BRV_RC_IO_ERROR,
                          BRV_RC_TOO_MANY_SESSIONS, BRV_RC_UNSUPPORTED_TYPE};
    for (int c : chosen) {
        // The API hands codes back as int16_t, whose largest value is 32767. A larger constant
        // would not survive that conversion, and a caller's comparison with it would fail.
        EXPECT_LT(c, 32768);
        // Each of the 14 chosen codes meets each of the 16 binding ones. A shared number would
        // leave a caller unable to tell the two conditions apart.
        for (int b : binding)
            EXPECT_NE(c, b);
    }
}
}  // namespace
