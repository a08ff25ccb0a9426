#include "library/communication/qel-processinfo.h"

QEL_ProcessInfo::QEL_ProcessInfo() : QEL_MessageBlock(QEL_WString(u"pinfo")), mPid(0), mJid(0) {}

QEL_ProcessInfo::~QEL_ProcessInfo() = default;

void QEL_ProcessInfo::write()
{
    openSection();
    writePart(mVersion);
    QEL_MessageBlock pid(QEL_WString(u"pid"));
    writePart(pid);
    putInt(mPid);
    applyWriteManipulator(end);
    QEL_MessageBlock jid(QEL_WString(u"jid"));
    writePart(jid);
    putInt(mJid);
    applyWriteManipulator(end);
    applyWriteManipulator(end);
}

void QEL_ProcessInfo::read()
{
    rewind();
    readPart(mVersion);
    QEL_MessageBlock pid(QEL_WString(u"pid"));
    readPart(pid);
    mPid = getInt();
    step();
    QEL_MessageBlock jid(QEL_WString(u"jid"));
    readPart(jid);
    mJid = getInt();
    step();
    step();
}
