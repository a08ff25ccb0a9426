#include "common/pipeline/qel-storedlocation.h"

#include "library/communication/qel-stringserialization.h"

namespace {

// Reads the class headers and the key text from the written text and hands
// the nested objects over as they are: the server entry, then no restore
// info.
class LocationReader : public QEL_StringSerialization {
public:
    LocationReader(const QEL_CString& text, const QEL_ServerInfo& server) : QEL_StringSerialization(text), mServer(server)
    {
    }
    QEL_Serializable* readObject() override
    {
        if (mServerGiven) {
            return nullptr;
        }
        mServerGiven = true;
        return mServer.clone();
    }

private:
    const QEL_ServerInfo& mServer;
    bool mServerGiven = false;
};

}  // namespace

QEL_MuxKey QEL_StoredLocation::muxKey(const QEL_WString& keyText, const QEL_ServerInfo& server)
{
    // The headers the key's reader expects, with the versions its writer
    // gives them.
    QEL_StringSerialization writer;
    QEL_MuxKey prototype;
    prototype.QEL_Serializable::writeObject(writer);
    writer.writeClassHeader(QEL_WString(QEL_MuxKey::kClassName), QEL_MuxKey::kClassVersion);
    writer.writeString(keyText);
    LocationReader reader(writer.getString(), server);
    QEL_MuxKey key;
    key.readObject(reader);
    return key;
}
