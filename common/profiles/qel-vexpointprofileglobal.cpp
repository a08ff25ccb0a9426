/*
 * Supplies the GLOBAL profile section with its defaults, its typed readers and their checks. The
 * constructor shares one descriptor table among the objects and installs a parent profile with the
 * default values, so a reader finds a value even where the section sets none. Values stay stored
 * as words; each getter parses and checks them again on every call. validateParameter runs the
 * same getters for their exceptions, so a new check belongs in the getter. A further keyword needs
 * a descriptor row, a default, a place in getPropertyNames, a reader and a branch in
 * validateParameter.
 */
#include "common/profiles/qel-vexpointprofileglobal.h"

#include <limits>

#include "common/profiles/qel-backupidentifier.h"
#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-illegalaccessexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// Holds plain pointers and a number so that the table can be constexpr; the QEL_CString objects
// are made from it when the first profile is constructed.
struct DescriptorRow {
    const char* mName;
    int32_t mType;
    const char* mAllowed;
};

constexpr DescriptorRow kDescriptors[] = {
    {"PLENK_DIR", 5, ""},
    {"PLENKD", 8, ""},
    {"TRACE", 3, "YES|NO"},
    {"LOG", 0, "PLENKD|CLIENT|PLENKNAP"},
    {"VXC_FIPS_MODE", 3, "YES|NO|AUTO"},
    {"ENFORCE_TLSMAX", 3, "YES|NO"},
};

constexpr const char* kDefaultPort = "57328";

struct TraceWord {
    const char* mWord;
    uint32_t mBits;
};

// A plain word and its _MIN form give the same bit, while _MAX gives the next higher bit alone.
// Both levels of a class therefore need two words: COMM with COMM_MAX gives 0x4000 | 0x8000 =
// 0xC000.
constexpr TraceWord kTraceWords[] = {
    {"APPLICATION", 0x400},     {"APPLICATION_MIN", 0x400}, {"APPLICATION_MAX", 0x800}, {"PLENKD", 0x40000},
    {"PLENKD_MIN", 0x40000},    {"PLENKD_MAX", 0x80000},    {"OFFLOAD", 0x4000000},     {"COMM", 0x4000},
    {"COMM_MIN", 0x4000},       {"COMM_MAX", 0x8000},       {"DEADLOCK", 0x10000},      {"DEADLOCK_MIN", 0x10000},
    {"DEADLOCK_MAX", 0x20000},  {"SYSCALL", 0x1000},        {"SYSCALL_MIN", 0x1000},    {"SYSCALL_MAX", 0x2000},
    {"SOCKET_DATA", 0x2000000},
};

}  // namespace

QEL_VexpointProfileGlobal::QEL_VexpointProfileGlobal() : QEL_SerializableClass(0, QEL_CString())
{
    // Built once, on the first construction, and then shared read-only by later objects. The
    // language makes this initialisation thread-safe.
    static const std::shared_ptr<const DescriptorMap> table = makeSharedDescriptors([] {
        DescriptorMap descriptors;
        for (const DescriptorRow& row : kDescriptors) {
            descriptors.insert_or_assign(QEL_CString(row.mName), ParameterDescriptor(QEL_CString(row.mName), row.mType,
                                                                                     QEL_CString(row.mAllowed), 1));
        }
        return descriptors;
    }());
    shareParameterDescriptors(table);
    // The defaults go into a separate parent and not into this section, because writeProfile tells
    // a set value from a default by looking at the section's own values. Directory and host name
    // are asked for on each construction.
    QEL_OnlyPointer<QEL_Profile> defaults(new QEL_Profile(0, QEL_CString()));
    defaults->setParameter("PLENK_DIR", ValueList{QEL_System::getExecutableDirectory()});
    defaults->setParameter("PLENKD", ValueList{QEL_System::getHostName(), QEL_CString(kDefaultPort)});
    defaults->setParameter("TRACE", ValueList{QEL_CString("NO")});
    defaults->setParameter("LOG", ValueList{QEL_CString("PLENKD"), QEL_CString("CLIENT"), QEL_CString("PLENKNAP")});
    defaults->setParameter("VXC_FIPS_MODE", ValueList{QEL_CString("AUTO")});
    defaults->setParameter("ENFORCE_TLSMAX", ValueList{QEL_CString("NO")});
    insertParent(std::move(defaults), 0);
}

QEL_VexpointProfileGlobal::QEL_VexpointProfileGlobal(const QEL_VexpointProfileGlobal& other) = default;

QEL_VexpointProfileGlobal& QEL_VexpointProfileGlobal::operator=(const QEL_VexpointProfileGlobal& other)
{
    if (&other != this) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_VexpointProfileGlobal::~QEL_VexpointProfileGlobal() = default;

void QEL_VexpointProfileGlobal::writeObject(QEL_Serialization& serialization) const
{
    // The base part comes first and readObject follows the same order. This class adds no fields,
    // so its own header carries just the name and version.
    QEL_Profile::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_VexpointProfileGlobal::readObject(QEL_Serialization& serialization)
{
    QEL_Profile::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}

QEL_Profile::ValueList QEL_VexpointProfileGlobal::getPropertyNames(int32_t categories, int32_t /*tolerant*/)
{
    // The categories are bits and may be combined: with both set, the four optional names come
    // first and the two others after them. Any other bit adds nothing, so the list can be empty.
    ValueList names;
    if ((categories & OPTIONAL) != 0) {
        for (const char* name : {"PLENK_DIR", "PLENKD", "ENFORCE_TLSMAX", "TRACE"}) {
            names.push_back(QEL_CString(name));
        }
    }
    if ((categories & WRITTEN_WHEN_SET) != 0) {
        for (const char* name : {"LOG", "VXC_FIPS_MODE"}) {
            names.push_back(QEL_CString(name));
        }
    }
    return names;
}

void QEL_VexpointProfileGlobal::writeProfile(QEL_File& out, int32_t categories, const ValueList& omitWhenUnset)
{
    for (const char* keyword : {"PLENK_DIR", "PLENKD"}) {
        const QEL_CString name(keyword);
        // Only a value missing from the section itself but known through the parent is copied. The
        // copy stays after writing, so from then on the section holds these values as its own.
        if (getValues().count(name) == 0 && hasProperty(name)) {
            ValueList inherited;
            ValueIterator values = getValueIterator(name, true);
            while (values.hasNext()) {
                inherited.push_back(values.next());
            }
            QEL_Profile::setParameter(name, inherited);
        }
    }
    QEL_Profile::writeProfile(out, categories, omitWhenUnset);
}

void QEL_VexpointProfileGlobal::setParameter(const QEL_CString& keyword, const ValueList& values)
{
    // The alias is replaced before the base class stores anything, so the readers and
    // getPropertyNames have to know ENFORCE_TLSMAX alone.
    QEL_Profile::setParameter(keyword == "ENFORCE_TLS12" ? QEL_CString("ENFORCE_TLSMAX") : keyword, values);
}

// The getters' results are dropped; a bad value shows by the exception that passes through.
// Checking PLENK_DIR also has the getter's effect of creating missing subdirectories.
void QEL_VexpointProfileGlobal::validateParameter(const QEL_CString& keyword)
{
    if (keyword == "PLENKD") {
        getPlenkdPort();
    } else if (keyword == "PLENK_DIR") {
        getPlenkDir();
    } else if (keyword == "LOG") {
        getLogComponents();
    } else if (keyword == "TRACE") {
        getTraceFlags();
    } else if (keyword == "VXC_FIPS_MODE") {
        getVxcFipsMode();
    } else if (keyword == "ENFORCE_TLSMAX") {
        isTlsMaxEnforced();
    }
}

QEL_CString QEL_VexpointProfileGlobal::getPlenkDir()
{
    const QEL_CString directory = getPathValue("PLENK_DIR", 2, 1, QEL_CString(), QEL_CString());
    // Done on every call and before the path is returned, so a caller that gets a path can rely on
    // both subdirectories.
    requirePrivateDirectory(QEL_System::makeAbsolutePath("logs", directory));
    requirePrivateDirectory(QEL_System::makeAbsolutePath("shared", directory));
    return directory;
}

QEL_CString QEL_VexpointProfileGlobal::getPlenkPasswordFile()
{
    // Going through getPlenkDir makes sure that "shared" exists; whether the password file itself
    // exists is not checked here.
    return QEL_System::makeAbsolutePath("shared/pwd.plenkd", getPlenkDir());
}

QEL_CString QEL_VexpointProfileGlobal::getLogDir()
{
    return QEL_System::makeAbsolutePath("logs", getPlenkDir());
}

QEL_CString QEL_VexpointProfileGlobal::getPlenkdPort()
{
    ValueIterator values = getProperties("PLENKD", true);
    if (values.hasNext()) {
        values.next();  // the host
    }
    // Stays in force when PLENKD has a host alone or no value at all.
    QEL_CString port(kDefaultPort);
    if (values.hasNext()) {
        port = values.next();
        if (!QEL_Profile::isDecimalNumber(port)) {
            throw QEL_IllegalAccessException(QEL_MsgString(8327, "VQM8327E", "PLENKD", port.data()));
        }
        // Saturated, so that a number of any length is reported as out of range.
        int64_t number = 0;
        const bool negative = port[0] == '-';
        for (size_t i = negative ? 1 : 0; i < port.length(); ++i) {
            // The number is at most 2147483647 before each step, so the multiplication cannot
            // overflow 64 bits. "70000" gives 70000 and fails the range check; "-2000" is read
            // from its second character, negated and reported as -2000.
            number = number * 10 + (port[i] - '0');
            if (number > std::numeric_limits<int32_t>::max()) {
                number = std::numeric_limits<int32_t>::max();
                break;
            }
        }
        if (negative) {
            number = -number;
        }
        if (number < 1025 || number > 65535) {
            throw QEL_IllegalAccessException(QEL_MsgString(8460, "VQM8460X", static_cast<int32_t>(number)));
        }
    }
    if (values.hasNext()) {
        throw QEL_IllegalAccessException(QEL_MsgString(8311, "VQM8311E", "PLENKD"));
    }
    // The port is returned as the text that was stored, not rebuilt from the number.
    return port;
}

int32_t QEL_VexpointProfileGlobal::getLogComponents()
{
    ValueIterator values = getProperties("LOG", false);
    if (!values.hasNext()) {
        throw QEL_Exception(QEL_MsgString(8309, "VQM8309E", "LOG"));
    }
    // Words are joined as bits, so order and repetition do not matter: CLIENT and PLENKNAP give 2
    // | 4 = 6.
    int32_t components = 0;
    while (values.hasNext()) {
        const QEL_CString word = values.next();
        if (word == "PLENKD") {
            components |= LOG_PLENKD;
        } else if (word == "CLIENT") {
            components |= LOG_CLIENT;
        } else if (word == "PLENKNAP") {
            components |= LOG_PLENKNAP;
        } else {
            throw QEL_Exception(QEL_MsgString(8327, "VQM8327E", "LOG", word.data()));
        }
    }
    return components;
}

uint32_t QEL_VexpointProfileGlobal::getTraceFlags()
{
    ValueIterator values = getProperties("TRACE", false);
    uint32_t flags = 0;
    while (values.hasNext()) {
        const QEL_CString word = values.next();
        // NO, YES and ALL decide the result at once: bits gathered from earlier words are dropped
        // and later words are not looked at. COMM followed by NO gives 0.
        if (word == "NO") {
            return 0;
        }
        if (word == "YES") {
            // Every bit except 0x03028000, which leaves out SOCKET_DATA (0x2000000), DEADLOCK_MAX
            // (0x20000), COMM_MAX (0x8000) and 0x1000000, a bit that has no word in kTraceWords.
            // Those have to be asked for by name or with ALL.
            return 0xFCFD7FFFu;
        }
        if (word == "ALL") {
            return 0xFFFFFFFFu;
        }
        bool known = false;
        for (const TraceWord& entry : kTraceWords) {
            if (word == entry.mWord) {
                flags |= entry.mBits;
                known = true;
                break;
            }
        }
        if (!known) {
            throw QEL_Exception(QEL_MsgString(8327, "VQM8327E", "TRACE", word.data()));
        }
    }
    return flags;
}

QEL_CString QEL_VexpointProfileGlobal::getVxcFipsMode()
{
    const QEL_CString value = getSingleProperty("VXC_FIPS_MODE", false);
    // Traced before the check, because the exception names the keyword but not the value it
    // rejects.
    QEL_TRACE(APPLICATION_MIN, "value.data()=" << value.data());
    if (value != "YES" && value != "NO" && value != "AUTO") {
        throw QEL_Exception(QEL_MsgString(8330, "VQM8330E", "VXC_FIPS_MODE"));
    }
    return value;
}

bool QEL_VexpointProfileGlobal::isTlsMaxEnforced()
{
    const QEL_CString value = getSingleProperty("ENFORCE_TLSMAX", false);
    QEL_TRACE(APPLICATION_MIN, "valueOfisTLSMaxEnforced.data()=" << value.data());
    if (value != "YES" && value != "NO") {
        throw QEL_Exception(QEL_MsgString(8354, "VQM8354E", "ENFORCE_TLSMAX"));
    }
    // After the check the value is YES or NO, so false means NO and never a misspelt word.
    return value == "YES";
}
