/*
 * Holds the values one sign-on needs and builds the option string among them from the caller's
 * options and the server key. The other values are stored as given, and assignment is deleted, so
 * a description stays as it was constructed.
 */
#include "common/storage/session-description.h"

namespace {

QEL_WString withServerOptions(const QEL_WString& options, const QEL_ZarnServerKey& key)
{
    QEL_WString result(options);
    result.append(u" -se=");
    result.append(key.getOptionFileName());
    const QEL_WString address = key.getServerAddress();
    // An empty address adds nothing, so the string does not end in a parameter without a value:
    // options "-x=1" with file name "a.opt" become "-x=1 -se=a.opt".
    if (!address.isEmpty()) {
        result.append(u" -tcpserveraddress=");
        result.append(address);
    }
    return result;
}

}  // namespace

Session_Description::Session_Description(const QEL_WString& node, const QEL_WString& owner, const QEL_WString& password,
                                         const QEL_WString& appType, const QEL_WString& config,
                                         const QEL_WString& options, const QEL_ZarnServerKey& key)
    : mNode(node),
      mOwner(owner),
      mPassword(password),
      mAppType(appType),
      mConfig(config),
      mOptions(withServerOptions(options, key)),
      mKey(key)
{}

Session_Description::Session_Description(const Session_Description& other) = default;

Session_Description::~Session_Description() = default;
