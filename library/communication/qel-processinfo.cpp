/*
 * Writes and reads the version, pid and jid in one fixed order, which both directions must share.
 */
#include "library/communication/qel-processinfo.h"

QEL_ProcessInfo::QEL_ProcessInfo() : QEL_MessagePart(u"pinfo"), mPid(0), mJid(0) {}

QEL_ProcessInfo::~QEL_ProcessInfo() = default;

void QEL_ProcessInfo::writeContent(QEL_MessageBlock& target) const
{
    mVersion.writeInto(target);
    target.putIntPart(u"pid", mPid);
    target.putIntPart(u"jid", mJid);
}

void QEL_ProcessInfo::read()
{
    rewind();
    readPart(mVersion);
    skipPart(u"pid");
    mPid = getInt();
    step();
    skipPart(u"jid");
    mJid = getInt();
    step();
    // This last step leaves the part itself, after jid was left.
    step();
}
