#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"

// The shapes of Oracle file names: the text parameter file of an instance,
// ASM paths and disk-group names, and SID names inside directory paths.
// Local paths use '/' as their separator, so "/" + SID marks a SID inside a
// directory and '/' ends an ASM disk-group name. Class-wide operations only.
//
// Threading: no state; any thread may call them.
class QEL_OracleUtilFunctions {
public:
    virtual ~QEL_OracleUtilFunctions();
    // Self-assignment returns the object; any other raises VQM9201E.
    QEL_OracleUtilFunctions& operator=(const QEL_OracleUtilFunctions& other);

    // Oracle home + "/dbs/init" + SID + ".ora".
    static QEL_CString getInitOraPath(const QEL_CString& oracleHome, const QEL_CString& sid);
    // The same with ORACLE_HOME (empty when unset).
    static QEL_CString getInitOraPathForSid(const QEL_CString& sid);
    // "init" + SID + ".ora_fromSPfile".
    static QEL_CString getPfileFromSpfileName(const QEL_CString& sid);
    static bool isPfileFromSpfile(const QEL_CString& fileName);
    // The temporary directory + "/renamedg_" + name.
    static QEL_CString getRenamedgFileName(const QEL_CString& name);

    // Begins with "+" once leading white space is skipped.
    static bool isAsmPath(const QEL_CString& fileName);
    // The disk-group part (from the first "+" to the next "/", quotes and
    // white space removed at its ends) holds no blank; false without "+".
    static bool isAsmPathWithoutBlank(const QEL_CString& text);
    // The text after the "+" up to the first "/". A path that is not an ASM
    // path raises QEL_IllegalStateException VQM9211E.
    static QEL_CString getDiskGroupName(const QEL_CString& asmPath);
    // Trailing white space removed, a "(...)" part dropped, "_" + suffix
    // appended.
    static QEL_CString cloneDiskGroupName(const QEL_CString& diskGroupName, const QEL_CString& suffix);
    // The disk group of the path renamed with the suffix: the path splits at
    // the first "/", else "'", else '"' after the "+"; the part before goes
    // through cloneDiskGroupName. +DATA/ORCL/x with C1 gives +DATA_C1/ORCL/x.
    static QEL_CString cloneAsmPath(const QEL_CString& suffix, const QEL_CString& asmPath);
    static bool isDiskGroupNameLengthValid(const QEL_CString& diskGroupName);

    // At most 8 characters of the name, "_", "#" and "$" skipped; then "_"
    // (type 1) and the instance number when its low 16 bits are not 0.
    static QEL_CString buildInstanceSid(const QEL_CString& dbName, int32_t type, uint32_t instanceNumber);
    // "srvctl config database -d <name>" says "policy managed" (whatever
    // its exit code). An empty name answers false.
    static bool isPolicyManaged(const QEL_CString& dbName);

    // The text with its first "/" + old SID replaced by "/" + new SID, when
    // "/" + old SID followed by "/", "'", '"', a blank, ",", a line feed or
    // a tab occurs in it; otherwise unchanged.
    static QEL_CString replaceSidInDirectory(const QEL_CString& oldSid, const QEL_CString& newSid,
                                             const QEL_CString& directory);
};
