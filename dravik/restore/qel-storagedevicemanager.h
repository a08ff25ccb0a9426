#pragma once
#include <cstdint>
#include "common/messages/qel-serverinfo.h"
#include "dravik/acceptor/qel-livingpointer.h"
#include "dravik/restore/qel-restorestate.h"
#include "dravik/restore/qel-storagedevice.h"
#include "library/base/qel-consthashfunction.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-hashset.h"
#include "library/base/qel-iteratorblocksort.h"
#include "library/base/qel-sortedarraylist.h"
#include "library/base/qel-valcompare.h"

class QEL_DataSource;

// Decides which device each restore session reads from: first devices whose
// server and management class no session uses yet, then those whose server,
// class and server-and-class text none uses, then the least used, then any;
// devices are tried in the order of their objects' sequence numbers.
//
// Threading: none of its own; its restore supervisor calls it only while
// holding the supervisor's lock.
class QEL_StorageDeviceManager {
public:
    static constexpr int32_t kBuckets = 47;
    static constexpr int32_t kPassBuckets = 500;

    class DeviceDescription {
    public:
        QEL_LivingPointer<QEL_StorageDevice> device;
        QEL_CString serverName;
        QEL_CString managementClass;
        QEL_CString serverAndManagementClass;
        uint32_t sequenceNumber = 0;
        bool operator==(const DeviceDescription& other) const { return device == other.device; }
    };

    // Key of the first-pass counts: server name and management class.
    class FirstPass {
    public:
        FirstPass() = default;
        explicit FirstPass(const DeviceDescription& description);
        static uint32_t hash(const FirstPass& key) { return key.mManagementClass.hash() + key.mServerName.hash(); }
        bool operator==(const FirstPass& other) const;

    private:
        QEL_CString mServerName;
        QEL_CString mManagementClass;
    };

    // Key of the second-pass counts: the server-and-class text as well.
    class SecondPass {
    public:
        SecondPass() = default;
        explicit SecondPass(const DeviceDescription& description);
        static uint32_t hash(const SecondPass& key)
        {
            return key.mServerAndManagementClass.hash() + key.mManagementClass.hash() + key.mServerName.hash();
        }
        bool operator==(const SecondPass& other) const;

    private:
        QEL_CString mServerName;
        QEL_CString mManagementClass;
        QEL_CString mServerAndManagementClass;
    };

    class SessionInformation {
    public:
        QEL_LivingPointer<QEL_StorageDevice> device;
        QEL_DataSource* pDataSource = nullptr;
        bool ignoreNext = false;
        QEL_ServerInfo server;
        // The counts this session raised when it bound; lowered when it leaves.
        FirstPass firstPass;
        SecondPass secondPass;
    };

    using Descriptions = QEL_SortedArrayList<DeviceDescription, QEL_ValCompare<DeviceDescription>>;

    // Presents a description's sequence number as 4 key bytes, most
    // significant first.
    class Iterator : public Descriptions::Position {
    public:
        Iterator(const Descriptions::Position& position) : Descriptions::Position(position) {}
        int32_t digit(uint64_t depth) const
        {
            return depth >= 4 ? -1 : static_cast<int32_t>((element().sequenceNumber >> (24 - 8 * depth)) & 0xFF);
        }
    };

    QEL_StorageDeviceManager();
    QEL_StorageDeviceManager(const QEL_StorageDeviceManager&) = delete;
    QEL_StorageDeviceManager& operator=(const QEL_StorageDeviceManager&) = delete;
    virtual ~QEL_StorageDeviceManager();

    void addDevice(const QEL_LivingPointer<QEL_StorageDevice>& device);
    void setActiveCopyNumber(int32_t copyNumber);
    void activate();
    bool bindSession(int32_t sessionIndex, const QEL_ServerInfo& server);
    bool next(int32_t sessionIndex);
    void oneTimeIgnoreNextForSession(int32_t sessionIndex);
    QEL_DataSource* getDataSourceForSession(int32_t sessionIndex);
    QEL_CString segmentsToString();

    int32_t getActiveCopyNumber() const { return mActiveCopyNumber; }
    int32_t getBoundSessionCount() const { return mSessions.size(); }
    bool isBound(int32_t sessionIndex) const { return mSessions.containsKey(sessionIndex); }

private:
    using Sessions = QEL_HashSet<int32_t, SessionInformation, QEL_ConstHashFunction<int32_t, QEL_BasicTypeHash>>;
    bool bindToDevice(const DeviceDescription& description, SessionInformation& session);

    QEL_HashSet<QEL_StorageDevice*, int32_t, QEL_AddressHash<QEL_StorageDevice>> mRegisteredDevices{kBuckets};
    Descriptions mDescriptions;
    int32_t mActiveCopyNumber = 1;
    Sessions mSessions{kBuckets};
    QEL_HashSet<FirstPass, uint64_t, FirstPass> mFirstPassCounts{kPassBuckets};
    QEL_HashSet<SecondPass, uint64_t, SecondPass> mSecondPassCounts{kPassBuckets};
};
