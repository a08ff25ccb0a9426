#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The simulation-mode settings: leave the local disk or the storage server
// untouched, throttle the simulated throughput, mark the simulated file
// spaces with a prefix. Without the enabled flag nothing is simulated,
// whatever the other members hold.
//
// Threading: a value object used by one thread at a time; every part that
// simulates takes its own copy.
class QEL_FakeMode : public QEL_SerializableClass<QEL_FakeMode> {
public:
    // Bit value of the disk and server modes that leaves the disk
    // (DISK_DO_NOTHING) or the server (ZARN_DO_NOTHING) untouched.
    static constexpr int32_t DO_NOTHING = 2;
    static constexpr const char16_t* kClassName = u"QEL_FakeMode";
    static constexpr int32_t kClassVersion = 1;

    QEL_FakeMode();
    QEL_FakeMode(const QEL_FakeMode& other);
    // Message objects are not assigned: QEL_IllegalAccessException VQM9201E
    // (an object assigned to itself stays as it is).
    QEL_FakeMode& operator=(const QEL_FakeMode& other);
    ~QEL_FakeMode() override;

    QEL_FakeMode* clone() const override { return new QEL_FakeMode(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    int32_t getDiskMode() const { return mDiskMode; }
    void setDiskMode(int32_t mode) { mDiskMode = mode; }
    int32_t getServerMode() const { return mServerMode; }
    void setServerMode(int32_t mode) { mServerMode = mode; }
    bool isEnabled() const { return mEnabled; }
    void setEnabled(bool enabled) { mEnabled = enabled; }
    const QEL_CString& getFilespacePrefix() const { return mFilespacePrefix; }
    void setFilespacePrefix(const QEL_CString& prefix) { mFilespacePrefix = prefix; }
    int32_t getServerThroughput() const { return mServerThroughput; }
    void setServerThroughput(int32_t throughput) { mServerThroughput = throughput; }
    int32_t getDiskThroughput() const { return mDiskThroughput; }
    void setDiskThroughput(int32_t throughput) { mDiskThroughput = throughput; }
    int32_t getNetworkThroughput() const { return mNetworkThroughput; }
    void setNetworkThroughput(int32_t throughput) { mNetworkThroughput = throughput; }
    int32_t getFileSizeLimit() const { return mFileSizeLimit; }
    void setFileSizeLimit(int32_t limit) { mFileSizeLimit = limit; }
    int32_t getCompressionSetting() const { return mCompressionSetting; }
    void setCompressionSetting(int32_t setting) { mCompressionSetting = setting; }

    bool isDiskDoNothing() const;
    bool isZarnDoNothing() const;

    // True when the settings may be used for the function; otherwise false
    // with the reason in errorText. Words compare exactly.
    bool checkSettings(QEL_CString& errorText, const QEL_CString& function) const;

    // Every member of the other settings.
    void copySettings(const QEL_FakeMode& other);

    // The object when it is a QEL_FakeMode; QEL_IllegalParameterException
    // VQM9206E (its class name, "QEL_FakeMode") otherwise, VQM9203E for null.
    static QEL_FakeMode* asFakeMode(QEL_Serializable* object);

private:
    int32_t mDiskMode;
    int32_t mServerMode;
    bool mEnabled;
    QEL_CString mFilespacePrefix;
    int32_t mServerThroughput;
    int32_t mDiskThroughput;
    int32_t mNetworkThroughput;
    int32_t mFileSizeLimit;
    int32_t mCompressionSetting;
};
