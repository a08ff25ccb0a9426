#pragma once

#include <cstdint>

#include "common/profiles/qel-profile.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-list.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"

class QEL_File;

// An Oracle instance parameter file (the text form, init<SID>.ora) held as a
// profile: every parameter a keyword with its values. Names are stored in
// upper case with their instance prefix ("*." or an instance name and "."),
// the instance name as given, so a lower-case instance name never matches a
// stored prefix. A name that occurs again keeps all occurrences, the
// undefined marker between them.
//
// Lookups of a name without "." resolve prefixes: this instance's own
// setting (instance name + "." + name) first, then the general one ("*." +
// name), then the bare name. getValueIterator is that lookup (some callers
// know it as getValues), replaceParameter the replacing one (replaceValues),
// and getValueString the value in Oracle syntax (getValueText).
//
// Threading: built, read and saved by one thread; nothing locks.
class QEL_OracleDatabaseProfile : public QEL_SerializableClass<QEL_OracleDatabaseProfile, QEL_Profile> {
public:
    class Parser;
    using NameList = QEL_List<QEL_CString>;

    static constexpr const char* CONTROL_FILES = "CONTROL_FILES";
    static constexpr const char* USER_DUMP_DEST = "USER_DUMP_DEST";
    static constexpr const char* BACKGROUND_DUMP_DEST = "BACKGROUND_DUMP_DEST";
    static constexpr const char* CORE_DUMP_DEST = "CORE_DUMP_DEST";
    static constexpr const char* DIAGNOSTIC_DEST = "DIAGNOSTIC_DEST";
    static constexpr const char* AUDIT_FILE_DEST = "AUDIT_FILE_DEST";
    static constexpr const char* LOG_ARCHIVE_DEST = "LOG_ARCHIVE_DEST";
    static constexpr const char* DB_NAME = "DB_NAME";
    static constexpr const char* INSTANCE_NAME = "INSTANCE_NAME";
    static constexpr const char* DB_CREATE_FILE_DEST = "DB_CREATE_FILE_DEST";
    static constexpr const char* CLUSTER_DATABASE = "CLUSTER_DATABASE";
    static constexpr const char* DB_UNIQUE_NAME = "DB_UNIQUE_NAME";
    // LOG_ARCHIVE_DEST_1 .. _10 and DB_CREATE_ONLINE_LOG_DEST_1 .. _5.
    static QEL_CString archiveDestName(int32_t n);
    static QEL_CString onlineLogDestName(int32_t n);

    explicit QEL_OracleDatabaseProfile(const QEL_CString& instanceName);
    QEL_OracleDatabaseProfile(const QEL_OracleDatabaseProfile& other);
    ~QEL_OracleDatabaseProfile() override;
    // Self-assignment returns the object; any other raises VQM9201E.
    QEL_OracleDatabaseProfile& operator=(const QEL_OracleDatabaseProfile& other);

    // A copy of the keywords and values, with an empty instance name.
    QEL_OracleDatabaseProfile* clone() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;
    // The 24 names that backup and restore look at (both arguments unused).
    ValueList getPropertyNames(int32_t categories, int32_t tolerant) override;
    ValueIterator getValueIterator(const QEL_CString& keyword, bool keepCase) override;
    void replaceParameter(const QEL_CString& keyword, const ValueList& values) override;
    QEL_CString getValueString(const QEL_CString& keyword, int32_t occurrence, bool* pDerived) override;

    // The values of the occurrence joined as Oracle writes them: a value
    // with a blank in single quotes, several values as (a, b, 'c d').
    QEL_CString getValueText(const QEL_CString& name, int32_t occurrence);
    bool hasParameter(const QEL_CString& name) const;

    // The control file names, one per value, quotes and brackets removed.
    NameList getControlFiles();
    QEL_CString getUserDumpDest() { return getUnquoted(USER_DUMP_DEST); }
    QEL_CString getBackgroundDumpDest() { return getUnquoted(BACKGROUND_DUMP_DEST); }
    QEL_CString getCoreDumpDest() { return getUnquoted(CORE_DUMP_DEST); }
    QEL_CString getDiagnosticDest() { return getUnquoted(DIAGNOSTIC_DEST); }
    QEL_CString getAuditFileDest() { return getUnquoted(AUDIT_FILE_DEST); }
    QEL_CString getDbName() { return getUnquoted(DB_NAME); }
    QEL_CString getDbUniqueName() { return getUnquoted(DB_UNIQUE_NAME); }
    QEL_CString getDbCreateFileDest() { return getUnquoted(DB_CREATE_FILE_DEST); }
    NameList getOnlineLogDests();
    // LOG_ARCHIVE_DEST, then the LOCATION of each LOG_ARCHIVE_DEST_n that
    // does not point at the recovery area (some callers know it as
    // getLogArchiveDests).
    NameList getArchiveDests();
    bool isClusterDatabase();

    void setControlFiles(const ValueList& names);
    void setControlFiles(const NameList& names);
    void setDbName(const QEL_CString& value);
    void setDbUniqueName(const QEL_CString& value);
    void setClusterDatabase(bool on);

    // Every name with the first occurrence of its value, one
    // "NAME = value" line each; a name without values is left out.
    void saveProfile(QEL_File& file);
    // Renames the old SID inside directory values and in instance prefixes.
    void replaceSid(const QEL_CString& oldSid, const QEL_CString& newSid);
    // The same, and ASM disk groups renamed with the new value as suffix.
    void replaceSidAndDGnames(const QEL_CString& oldSid, const QEL_CString& newValue);
    QEL_CString adjust(const QEL_CString& value, const QEL_CString& oldSid, const QEL_CString& newValue);

    const QEL_CString& getOracleInstanceName() const { return mInstanceName; }

    // "+" + disk group + "/control" + a process-wide counter from 1 + ".ctl".
    static QEL_CString generateControlFileName(const QEL_CString& diskGroup);
    // The base name matches "*.*.*".
    static bool isOmfFileName(const QEL_CString& path);
    // A value that begins with "#" is empty; otherwise it is cut before the
    // first "#" that no backslash precedes and that no quote follows.
    static QEL_CString removeComment(const QEL_CString& value);
    // Trimmed, then "'" and '"' removed at both ends.
    static QEL_CString unquoteValue(const QEL_CString& value);
    static NameList splitControlFileList(const QEL_CString& value, const QEL_CString& separator);
    // QEL_IllegalParameterException VQM9206E (its class name and
    // "QEL_OracleDatabaseProfile") for another class.
    static QEL_OracleDatabaseProfile& checkedCast(QEL_Serializable& object) { return castFrom(object); }
    static QEL_OnlyPointer<QEL_OracleDatabaseProfile> castToOracleDatabaseProfile(
        QEL_OnlyPointer<QEL_Serializable> object)
    {
        return takeFrom(object);
    }

    static constexpr const char16_t* kClassName = u"QEL_OracleDatabaseProfile";
    static constexpr int32_t kClassVersion = 1;

private:
    QEL_CString getUnquoted(const char* pName);
    // The stored name that a lookup of the name finds, or the name itself.
    QEL_CString resolve(const QEL_CString& name) const;
    void rewriteNames(const QEL_CString& oldSid, const QEL_CString& newValue, bool diskGroups);

    QEL_CString mInstanceName;
};

// Reads Oracle's own parameter-file syntax: name = value, values in single
// quotes, lists in parentheses over several lines, "#" comments, backslash
// continuations and instance prefixes. A file that is not a regular file is
// refused before it is opened (VQM1561E); opening errors pass to the caller.
//
// A pending continuation (a value ending in a backslash) ends at the first
// line that neither ends in a backslash nor lies inside a list, and the
// parameter is stored there with its prefix; a continuation still open at
// the end of the file is stored too, so no parameter is lost from the file
// that is written back.
//
// Threading: a parser serves one parse on one thread.
class QEL_OracleDatabaseProfile::Parser : public QEL_Profile::Parser {
public:
    explicit Parser(const QEL_CString& fileName);
    ~Parser() override;
    // A general profile: QEL_IllegalAccessException VQM9201E.
    void parse(QEL_Profile& profile) override;
    // VQM8414E for a line without "=" that continues nothing; VQM9201E for
    // a value that is empty after its comment is removed.
    void parse(QEL_OracleDatabaseProfile& profile);

private:
    QEL_CString mSeparator;
};
