/*
 * Turns a stored object-info block of one of several layouts into the current layout, and a record
 * back into the block to store. Reading starts from the initial values, overlays what the stored
 * version knows and ends in a record that holds the file attributes twice. Callers change the
 * separate copy, and composing folds it back into the block, which overwrites changes made
 * directly to info.fileAttributes.
 */
#include "common/storage/vornobjectinfo.h"

#include <cstring>

#include "library/base/qel-instantiationexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

void setInitial(ObjInfo& info)
{
    // The clearing comes first because it covers the whole block, padding included; the
    // assignments after it set the values that must differ from 0.
    std::memset(&info, 0, sizeof info);
    info.version = ObjInfo::kCurrentVersion;
    info.fileAttributes.readToEOS = 1;
    info.iNumMultiplex = 1;
    info.iHeaderLength = 20;
}

template <class Old>
void takeTail(ObjInfo& info, const Old& old)
{
    info.store_type = old.store_type;
    info.imuxIndex = old.imuxIndex;
    info.iRlCompression = old.iRlCompression;
    info.iBlockSizeDisk = old.iBlockSizeDisk;
    info.iBlockSizeBrevik = old.iBlockSizeBrevik;
    info.iNumMultiplex = old.iNumMultiplex;
    info.iHeaderVersion = old.iHeaderVersion;
    info.iHeaderLength = old.iHeaderLength;
    info.iFileNum = old.iFileNum;
}

// The older layouts know neither the read parameters (they keep the initial
// values) nor a device the system uses.
template <class Old>
void takeOldAttributes(FileAttributes& attributes, const Old& old)
{
    // Going through int64_t makes the widening explicit: a signed 32-bit field holding -1 becomes
    // 0xFFFFFFFFFFFFFFFF, not 0x00000000FFFFFFFF. The same holds for the user and group ids below.
    attributes.fl_mode = static_cast<uint64_t>(static_cast<int64_t>(old.fl_mode));
    attributes.fl_uid = static_cast<uint64_t>(static_cast<int64_t>(old.fl_uid));
    attributes.fl_gid = static_cast<uint64_t>(static_cast<int64_t>(old.fl_gid));
    attributes.fl_mtime = old.fl_mtime;
    attributes.fl_ctime = old.fl_ctime;
    attributes.fl_atime = old.fl_atime;
    attributes.fl_size = old.fl_size;
}

}  // namespace

VornObjectInfo::VornObjectInfo()
{
    reset();
}

void VornObjectInfo::reset()
{
    setInitial(info);
    mFileAttributes = info.fileAttributes;
}

void VornObjectInfo::setObjInfo(const ObjInfo& block)
{
    info = block;
    mFileAttributes = block.fileAttributes;
}

VornObjectInfo readObjInfo(const void* pStoredBytes)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, ZARN_MAX);
    ObjInfo block;
    setInitial(block);
    int32_t version = 0;
    // The version is read on its own first, because it decides how many bytes may be copied and in
    // which layout. Copying rather than casting the pointer puts no alignment demand on the
    // buffer.
    std::memcpy(&version, pStoredBytes, sizeof version);
    if (version == 30 || version == 31) {
        ObjInfo30 old;
        std::memcpy(&old, pStoredBytes, sizeof old);
        QEL_TRACE(ZARN_MAX, (version == 30 ? "TREVLE Version 3.0 detected (" : "TREVLE Version 3.1 detected (")
                                << version << ")");
        takeOldAttributes(block.fileAttributes, old);
        takeTail(block, old);
    } else if (version == 32) {
        ObjInfo32 old;
        std::memcpy(&old, pStoredBytes, sizeof old);
        QEL_TRACE(ZARN_MAX, "TREVLE Version 3.2 detected (" << version << ")");
        takeOldAttributes(block.fileAttributes, old);
        takeTail(block, old);
    } else if (version == ObjInfo::kCurrentVersion) {
        std::memcpy(&block, pStoredBytes, sizeof block);
        QEL_TRACE(ZARN_MAX, "TREVLE Version 3.3 detected (" << version << ")");
        // The copy above took every byte, so the device and the padding are cleared afterwards.
        // The result then matches the older versions, where these fields keep the zeros of
        // setInitial.
        block.fileAttributes.fl_dev = 0;
        std::memset(block.pad1, 0, sizeof block.pad1);
        std::memset(block.fileAttributes.pad, 0, sizeof block.fileAttributes.pad);
        std::memset(block.pad2, 0, sizeof block.pad2);
    } else {
        QEL_TRACE(ZARN_MIN, "Unknown trevle version: " << version);
        const QEL_WString insert = QEL_WString(u"objInf=") + int64_t(version);
        throw QEL_InstantiationException(
            QEL_MsgString(9205, "VQM9205E", insert.data(), QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    block.version = ObjInfo::kCurrentVersion;
    VornObjectInfo result;
    result.setObjInfo(block);
    QEL_TRACE(APPLICATION_MIN, "ret"
                                   << "=" << block);
    return result;
}

ObjInfo composeStoredObjInfo(VornObjectInfo& record)
{
    record.info.fileAttributes = record.mFileAttributes;
    return record.info;
}
