#pragma once

#include <cstdint>

#include "library/base/qel-cstring.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// One storage server entry: the server, the node and its password, the
// management class (server label), further session options and two numbers
// the daemon gives the entry. A value: it is copied and assigned, and keys
// hash maps by its server, node, label, password and options.
//
// The password travels as a secret string: scrambled on a connection, "***"
// in every printed form, in clear only in the text used for comparison.
//
// Threading: a value object; one thread at a time.
class QEL_ServerInfo : public QEL_SerializableClass<QEL_ServerInfo> {
public:
    static constexpr const char16_t* kClassName = u"QEL_ServerInfo";
    static constexpr int32_t kClassVersion = 1;

    QEL_ServerInfo();
    QEL_ServerInfo(const QEL_ServerInfo& other);
    QEL_ServerInfo& operator=(const QEL_ServerInfo& other);
    ~QEL_ServerInfo() override;

    // Sum of the wide-string hashes of label, password, node and server; the
    // two numbers take no part.
    uint32_t hashCode() const override;
    QEL_ServerInfo* clone() const override { return new QEL_ServerInfo(*this); }
    // Equal server, node, label, password and options. The other object must
    // be a server info: VQM9206E otherwise.
    bool equals(const QEL_Serializable& other) const override;
    // The written form with the password as "***".
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    bool operator==(const QEL_ServerInfo& other) const { return equals(other); }

    static QEL_ServerInfo& asServerInfo(QEL_Serializable& object) { return castFrom(object); }
    static const QEL_ServerInfo& asServerInfo(const QEL_Serializable& object) { return castFrom(object); }

    QEL_WString getServerName() const { return mServerName; }
    QEL_WString getNodeName() const { return mNodeName; }
    QEL_WString getPassword() const { return mPassword; }
    QEL_WString getServerLabel() const { return mServerLabel; }
    QEL_WString getSessionOptions() const { return mSessionOptions; }
    uint32_t getServerNumber() const { return mServerNumber; }
    uint32_t getServerValue() const { return mServerValue; }

    void setServerName(const QEL_WString& serverName) { mServerName = serverName; }
    void setNodeName(const QEL_WString& nodeName) { mNodeName = nodeName; }
    void setPassword(const QEL_WString& password) { mPassword = password; }
    void setServerLabel(const QEL_WString& serverLabel) { mServerLabel = serverLabel; }
    void setSessionOptions(const QEL_WString& sessionOptions) { mSessionOptions = sessionOptions; }
    void setServerNumber(uint32_t serverNumber) { mServerNumber = serverNumber; }
    void setServerValue(uint32_t serverValue) { mServerValue = serverValue; }

private:
    QEL_WString mServerName;
    QEL_WString mNodeName;
    QEL_WString mPassword;
    QEL_WString mServerLabel;
    QEL_WString mSessionOptions;
    uint32_t mServerNumber;  // written with three digits into mux key texts
    uint32_t mServerValue;   // names the sender's storage session using the entry
};
