#include "library/communication/qel-serializable.h"

#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>

#include "library/base/qel-exception.h"
#include "library/base/qel-instantiationexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-serialization.h"
#include "library/communication/qel-stringserialization.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-mutexlock.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

const char16_t kClassName[] = u"QEL_Serializable";
constexpr int32_t kClassVersion = 1;
constexpr uint32_t kRegistryMask = 0x1004000;
constexpr size_t kRegistryBuckets = 47;

using Registry = std::unordered_map<std::u16string, std::unique_ptr<QEL_Serializable>>;

// Made by the first registration, deleted by deleteRegisteredClasses. Written
// only while the program starts, before other threads read it: no lock.
Registry* registry = nullptr;

std::u16string key(const QEL_WString& name)
{
    return std::u16string(name.data(), name.length());
}

// Points the trace output at the null sink while the text of an object is
// built, so that the serialisation's own trace lines do not land inside the
// line being written. The caller holds traceLock.
class MutedTrace {
public:
    MutedTrace() : mpSaved(traceStream) { traceStream = &getNullTraceStream(); }
    ~MutedTrace() { traceStream = mpSaved; }
    MutedTrace(const MutedTrace&) = delete;
    MutedTrace& operator=(const MutedTrace&) = delete;

private:
    std::ostream* mpSaved;
};

// The object's headers and fields written into a fresh string serialisation.
// No scrambler: secrets are in clear, which is what comparison and hashing
// need and why this text never goes into a log. Taken directly rather than
// through the virtual toString, which a class may give another form.
QEL_CString serialisedText(const QEL_Serializable& object)
{
    QEL_StringSerialization serialization;
    object.writeObject(serialization);
    return serialization.getString();
}

}  // namespace

uint32_t QEL_Serializable::hashCode() const
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, EXTENDED);
    return serialisedText(*this).hash();
}

QEL_Serializable::~QEL_Serializable() = default;

bool QEL_Serializable::isInstanceOf(const QEL_WString& className) const
{
    return className == kClassName;
}

bool QEL_Serializable::equals(const QEL_Serializable& other) const
{
    if (!isInstanceOf(other.getClassName()) || !other.isInstanceOf(getClassName())) {
        return false;
    }
    return serialisedText(*this) == serialisedText(other);
}

bool QEL_Serializable::notEquals(const QEL_Serializable& other) const
{
    return !equals(other);
}

QEL_CString QEL_Serializable::toString() const
{
    return serialisedText(*this);
}

void QEL_Serializable::writeObject(QEL_Serialization& serialization) const
{
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_Serializable::readObject(QEL_Serialization& serialization)
{
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_Serializable::registerClass(QEL_Serializable* prototype)
{
    std::unique_ptr<QEL_Serializable> owned(prototype);
    if (owned == nullptr) {
        return;
    }
    QEL_TRACE(kRegistryMask, "registering " << *owned);
    if (registry == nullptr) {
        registry = new Registry(kRegistryBuckets);
    }
    (*registry)[key(owned->getClassName())] = std::move(owned);
}

QEL_Serializable* QEL_Serializable::createByClassName(const QEL_WString& className)
{
    if (registry != nullptr) {
        const auto found = registry->find(key(className));
        if (found != registry->end()) {
            QEL_TRACE(EXTENDED, "creating " << found->second->getClassName().toAscii().data());
            return found->second->clone();
        }
    }
    throw QEL_InstantiationException(
        QEL_MsgString(9205, "VQM9205E", className.data(), QEL_sourceName(__FILE__), int32_t(__LINE__)), className);
}

void QEL_Serializable::deleteRegisteredClasses()
{
    QEL_TRACE(EXTENDED, "deleting registered serializables");
    if (registry == nullptr) {
        return;
    }
    for (auto& entry : *registry) {
        try {
            entry.second.reset();
        } catch (const QEL_Exception& e) {
            QEL_TRACE(TRACE_ALL, e.getMessage().toAscii().data() << "\n ignored.");
        } catch (...) {
            QEL_TRACE(TRACE_ALL, "caught exception (...); ignored.");
        }
    }
    registry->clear();
    delete registry;
    registry = nullptr;
}

uint32_t serializableHash(const QEL_Serializable& object)
{
    return object.hashCode();
}

void printSerializable(std::ostream& stream, const QEL_Serializable& object)
{
    QEL_MutexLock lock(&traceLock);
    QEL_CString text;
    {
        MutedTrace muted;
        QEL_StringSerialization serialization;
        QEL_Serialization::TraceEncryption masking(serialization);
        serialization.writeObject(&object);
        text = serialization.getString();
    }
    stream.write(text.data(), static_cast<std::streamsize>(text.length()));
}

std::ostream& operator<<(std::ostream& stream, const QEL_Serializable& object)
{
    printSerializable(stream, object);
    return stream;
}
