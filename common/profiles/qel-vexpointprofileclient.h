#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "common/profiles/qel-profile.h"
#include "common/profiles/qel-useatparameter.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The CLIENT section of a snapshot profile: what kind of application the
// database is, how it and its volumes are quiesced, how long each snapshot
// phase may take, which device class to use when, whether the snapshot is
// also backed up to the storage server, and how many snapshot versions to
// keep. Defaults stand in a parent profile that the constructor installs, so
// a section read from a file falls through to them and they travel with
// every copy.
//
// Reading has side effects that later reads see: readers that take values in
// upper case convert the stored values in place; the timeout, volume-manager,
// global-identifier and full-file-backup readers store the value of their
// QXM_ environment variable into the profile; listing the keywords removes
// LVM_FREEZE_THAW from the whole parent chain when the volume manager is ASM.
//
// Also the base of the backup-interface profile, which names two keyword
// families differently (getZarnBackupKeyword, getMaxVersionsKeyword).
//
// Threading: one thread at a time (readers write into the profile).
class QEL_VexpointProfileClient : public QEL_SerializableClass<QEL_VexpointProfileClient, QEL_Profile> {
public:
    class DeviceClassSection;

    // Indexes of getApplicationType.
    enum ApplicationType : int32_t {
        AUTO = 0,
        SAP = 1,
        ORDEX = 2,
        ORACLE = 3,
        SAP_ORACLE = 4,
        GENERIC = 5,
        VMWARE = 6,
        GENERIC_DURNEL = 7,
        SAP_HANA = 8
    };
    // Bits of getZarnBackupType.
    enum ZarnBackupBits : int32_t { ZARN_NO = 0, ZARN_YES = 1, ZARN_ONLY = 2, ZARN_MANDATE = 4, ZARN_LATEST = 8 };

    QEL_VexpointProfileClient(int32_t productMode, int32_t dbPartition);
    QEL_VexpointProfileClient(const QEL_VexpointProfileClient& other);
    // Assigning another object raises QEL_IllegalAccessException VQM9201E.
    QEL_VexpointProfileClient& operator=(const QEL_VexpointProfileClient& other);
    ~QEL_VexpointProfileClient() override;

    QEL_VexpointProfileClient* clone() const override { return new QEL_VexpointProfileClient(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;
    // The keywords by category for the application type; with tolerant 1 an
    // unreadable application type gives the empty list.
    ValueList getPropertyNames(int32_t categories, int32_t tolerant) override;
    // The version-limit descriptors get the occurrence limit 1 when the
    // keyword stands once with ADAPTIVE.
    ParameterDescriptor getParameterDescriptor(const QEL_CString& keyword) override;
    // Defaults and derived values of the written form.
    QEL_CString getValueString(const QEL_CString& keyword, int32_t occurrence, bool* pDerived) override;
    // True for every keyword whose value getValueString derives.
    bool mayGiveValueString(const QEL_CString& keyword) const override;
    // Runs the keyword's reader; keywords without a reader pass.
    void validateParameter(const QEL_CString& keyword) override;

    // ---- version limits -------------------------------------------------
    // One ADAPTIVE statement alone.
    virtual bool isMaxVersionsAdaptive();
    // A statement without USE_FOR (a number, or ADAPTIVE).
    virtual bool hasDefaultMaxVersions();
    // Tests every statement (VQM8471E, VQM8472E, VQM8473E, VQM8474E,
    // VQM8327E); a leading ADAPTIVE replaces all statements. True.
    virtual bool checkMaxVersions();

    // ---- device classes -------------------------------------------------
    // The device-class keys that the statements of DEVICE_CLASS or of the
    // storage-server backup keyword name, in order, repeats kept.
    virtual ValueList getReferencedDeviceClasses(const QEL_CString& keyword);
    // The device-class keys of the one DEVICE_CLASS statement that applies
    // at the time for this section's partition (VQM8402E for none, 8565 for
    // several).
    virtual ValueList getEligibleDeviceClasses(const std::tm& time);

    // The value of NEGATIVE_LIST as written, NO_CHECK when absent.
    virtual QEL_CString getNegativeList();
    // One text per version-limit statement, blank-joined and stripped
    // (VQM8307E when the keyword is not set).
    virtual ValueList getMaxVersions();

    // ---- readers ----------------------------------------------------------
    int32_t getApplicationType();
    QEL_CString getBackupIdPrefix();
    QEL_CString getGlobalSystemIdentifier(const QEL_CString& sid);
    // 0 NO, 1 YES, 2 OFFLINE.
    int32_t getSuspendType();
    // YES, NO or AUTO.
    QEL_CString getLvmFreeze();
    bool isLvmFreezeAuto();
    // 0 LVM, 1 ASM.
    int32_t getVolumeManager();
    int32_t getTimeout(const QEL_CString& keyword);
    QEL_CString getOracleSID();
    static bool isExplicitOracleSid(const QEL_CString& text);
    QEL_CString getOffloadSectionType();
    QEL_CString getOffloadSectionName();
    QEL_CString getOracleSectionName();
    void resolveReferencedSections();
    bool isNegativeListNoCheck();
    bool isNegativeListWarn();
    bool isNegativeListError();
    bool isNegativeListFile();
    QEL_CString getNegativeListPath();
    void setNegativeList(const QEL_CString& value);
    bool hasPartitionGroup() const;
    QEL_CString getPartitionGroupName();
    std::vector<uint16_t> getNodesForNodeGrpName(const QEL_CString& groupName);
    QEL_CString getInfile();
    QEL_CString getExternalLvmPlugin();
    QEL_CString getIgnoreLvmMirrorCheckError();
    QEL_CString getPreFlashCommand();
    QEL_CString getPostFlashCommand();
    QEL_CString getHdbKeystoreEntry();
    bool isDeleteForce();
    bool isEnhancedPartitioning();
    QEL_CString getAllowFullFileBackup();
    bool isFullFileBackupAllowed();

    // ---- storage-server backup and version-limit statements ---------------
    QEL_CString getZarnBackupKeyword();
    QEL_CString getMaxVersionsKeyword();
    // The option bits of the statement that applies to the device class
    // (the global statement when none names it).
    int32_t getZarnBackupType(const QEL_CString& deviceClass);
    // Every value of the keyword's statements, the marker between two
    // statements; without the keyword its derived text split into words.
    ValueList getStatementWords(const QEL_CString& keyword, bool keepCase);
    bool isZarnBackupRequested(const QEL_CString& deviceClass);
    static QEL_CString zarnBackupTypeToString(int32_t bits);
    // True adds the statement LATEST when this object holds none itself;
    // false removes the keyword from the whole chain.
    void setZarnBackupEnabled(bool enabled);
    bool isZarnBackupEnabled() const { return mZarnBackupEnabled; }
    // 0 for ADAPTIVE; QEL_IllegalStateException VQM9202E when neither the
    // class nor a default has a number.
    int32_t getMaxVersionsForDeviceClass(const QEL_CString& deviceClass);
    ValueList getMaxVersionsDeviceClasses();
    bool hasSameVersioning(QEL_VexpointProfileClient& other);

    // ---- device-class checks ----------------------------------------------
    // Every statement names classes, none twice, and no two can apply at
    // the same time (8566); malformed time parts are reported.
    void checkDeviceClasses();
    // QEL_Exception 8601 naming every referred device class whose key the
    // known section keys lack.
    void checkDeviceSectionsExist(const ValueList& knownSectionKeys, const QEL_CString& text);
    // "DEVICE_CLASS:" and the name, unless the name already begins with it.
    static QEL_CString makeDeviceClassKey(const QEL_CString& name);

    // ---- carried members and accessors --------------------------------------
    void setGlobalIdentifierDerived(bool derived) { mGlobalIdentifierDerived = derived; }
    void setCarriedFlag(bool flag) { mCarriedFlag = flag; }
    bool getCarriedFlag() const { return mCarriedFlag; }
    void setCarriedText(const QEL_CString& text) { mCarriedText = text; }
    const QEL_CString& getCarriedText() const { return mCarriedText; }
    void addCarriedText(const QEL_CString& text) { mCarriedTexts.push_back(text); }
    void setCarriedTexts(const ValueList& texts) { mCarriedTexts = texts; }
    const ValueList& getCarriedTexts() const { return mCarriedTexts; }
    int32_t getProductMode() const { return mProductMode; }
    int32_t getDbPartition() const { return mDbPartition; }
    bool isGenericAsOrdex() const { return mGenericAsOrdex; }
    const QEL_CString& getReferencedOffloadSectionName() const { return mReferencedOffloadSectionName; }
    const QEL_CString& getReferencedOracleSectionName() const { return mReferencedOracleSectionName; }

    static QEL_VexpointProfileClient* assertClass(QEL_Serializable* object) { return castFrom(object); }
    static QEL_OnlyPointer<QEL_VexpointProfileClient> castToVexpointProfileClient(
        QEL_OnlyPointer<QEL_Serializable> object)
    {
        return takeFrom(object);
    }

    static constexpr const char16_t* kClassName = u"QEL_VexpointProfileClient";
    static constexpr int32_t kClassVersion = 3;

private:
    // The values of each of the count DEVICE_CLASS statements, from one walk.
    std::vector<ValueIterator> getDeviceClassStatements(int32_t count);
    // The statement of DEVICE_CLASS occurrence i as a section, from its
    // values, else (an empty statement without a parent) from
    // getOccurrenceValues, which raises.
    std::unique_ptr<DeviceClassSection> buildDeviceClassSection(const std::vector<ValueIterator>& statements,
                                                                int32_t occurrence);
    // The value read from QXM_<keyword> when that variable is set.
    static bool readOverride(const QEL_CString& keyword, QEL_CString& value);

    int32_t mDbPartition;
    int32_t mProductMode;
    bool mCarriedFlag;
    QEL_CString mCarriedText;
    bool mZarnBackupEnabled;
    bool mGlobalIdentifierDerived;
    bool mGenericAsOrdex;
    ValueList mCarriedTexts;
    QEL_CString mReferencedOffloadSectionName;
    QEL_CString mReferencedOracleSectionName;
};

// One DEVICE_CLASS statement:
//
//     DEVICE_CLASS class [class ...] [USE_AT day ...] [FROM hh:mm] [TO hh:mm]
//                  [ON_DBPARTITIONNUMS n ...]
//
// held as the keywords DEVICE_CLASS (the class names), USE_AT, FROM, TO and
// ON_DBPARTITIONNUMS. Without time parts it applies at every moment, without
// partitions to every partition.
class QEL_VexpointProfileClient::DeviceClassSection
    : public QEL_SerializableClass<QEL_VexpointProfileClient::DeviceClassSection, QEL_UseatParameter> {
public:
    DeviceClassSection();
    DeviceClassSection(const DeviceClassSection& other);
    // Assigning another object raises QEL_IllegalAccessException VQM9201E.
    DeviceClassSection& operator=(const DeviceClassSection& other);
    ~DeviceClassSection() override;

    DeviceClassSection* clone() const override { return new DeviceClassSection(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    // Device-class keys in statement order; VQM8401E for a class named twice.
    ValueList getDeviceClasses();
    // VQM8400E for a partition that is no number.
    std::vector<int32_t> getPartitionNumbers();
    bool isEligible(const std::tm& time, int32_t partition);
    bool overlaps(DeviceClassSection& other);

    // The statement's schedule with its partitions, each read once.
    class Schedule : public QEL_UseatParameter::Schedule {
    public:
        explicit Schedule(DeviceClassSection& section) : QEL_UseatParameter::Schedule(section), mSection(section) {}
        const std::vector<int32_t>& partitions();

    private:
        DeviceClassSection& mSection;
        std::optional<std::vector<int32_t>> mPartitions;
    };
    // overlaps on what the two schedules give.
    static bool overlaps(Schedule& first, Schedule& second);

    static DeviceClassSection* assertClass(QEL_Serializable* object) { return castFrom(object); }
    static QEL_OnlyPointer<DeviceClassSection> castToDeviceClassSection(QEL_OnlyPointer<QEL_Serializable> object)
    {
        return takeFrom(object);
    }

    static constexpr const char16_t* kClassName = u"QEL_VexpointProfileClient::DeviceClassSection";
    static constexpr int32_t kClassVersion = 1;
};
