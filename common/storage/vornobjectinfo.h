#pragma once

#include "common/storage/objinfo.h"

// A current object-info block with a second copy of its file attributes that
// callers change on their own; the block stored with a stub takes its file
// attributes from that copy (composeStoredObjInfo).
//
// Threading: a value object; one thread at a time.
struct VornObjectInfo {
    ObjInfo info;
    FileAttributes mFileAttributes;

    // The initial state: version 33, all attributes 0 except readToEOS 1,
    // iNumMultiplex 1 and iHeaderLength 20, everything else 0.
    VornObjectInfo();
    void reset();
    // Copies the block and its file attributes into both copies.
    void setObjInfo(const ObjInfo& block);
};

// Converts a stored block of version 30, 31, 32 or 33 (named by its first 4
// bytes) into a current one. fl_dev is never taken over. Any other version
// raises QEL_InstantiationException VQM9205E with the insert "objInf=<n>".
// The buffer must hold the bytes of the version it names (the object-info
// field of an archive response always does).
VornObjectInfo readObjInfo(const void* pStoredBytes);

// The block to store: the record's mFileAttributes copied into its info (the
// record changes), then the info.
ObjInfo composeStoredObjInfo(VornObjectInfo& record);
