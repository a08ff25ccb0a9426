#pragma once

#include "common/messages/qel-zarnserverkey.h"
#include "library/base/qel-wstring.h"

// How to connect to one storage server: the sign-on values and the server
// key. A plain value copied into each session. The password is handed to the
// API only; nothing writes it to a trace or a text.
//
// Threading: a value object; one thread at a time.
class Session_Description {
public:
    // The options become the caller's options, " -se=" and the key's option
    // file name, then " -tcpserveraddress=" and the key's address when it has
    // one. Node, owner and application type may be QEL_Brevik::nullString.
    Session_Description(const QEL_WString& node, const QEL_WString& owner, const QEL_WString& password,
                        const QEL_WString& appType, const QEL_WString& config, const QEL_WString& options,
                        const QEL_ZarnServerKey& key);
    Session_Description(const Session_Description& other);
    Session_Description& operator=(const Session_Description&) = delete;
    ~Session_Description();

    const QEL_WString& node() const { return mNode; }
    const QEL_WString& owner() const { return mOwner; }
    const QEL_WString& password() const { return mPassword; }
    const QEL_WString& app_type() const { return mAppType; }
    const QEL_WString& config() const { return mConfig; }
    const QEL_WString& options() const { return mOptions; }
    const QEL_ZarnServerKey& key() const { return mKey; }
    // The text of the key.
    QEL_WString server() const { return QEL_WString(mKey); }

private:
    QEL_WString mNode;
    QEL_WString mOwner;
    QEL_WString mPassword;
    QEL_WString mAppType;
    QEL_WString mConfig;
    QEL_WString mOptions;
    QEL_ZarnServerKey mKey;
};
