/*
 * Turns the keyword lines of one section into setter calls on a Brevikserver entry.
 * updateParameters validates the section, then lets fillEntry read one keyword after another and
 * pass each accepted value on at once; fillClasses does the same for the management classes.
 * Because nothing is collected first, an exception halfway leaves the entry partly filled, so a
 * caller should not go on using it. An error raised while filling goes through addSectionContext,
 * which puts the server name before its text, and then travels on. The object has no fields of its
 * own here: the values come from the base profile.
 */
#include "common/profiles/qel-trevleserverprofile.h"

#include "common/messages/qel-messagecast.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

// The constructor makes a descriptor from each word. getPropertyNames lists the same words by
// category, so a new keyword has to be added in both places.
constexpr const char* kKeywords[] = {
    "SERVER",          "TCP_ADDRESS",      "PASSWORDREQUIRED", "BREVIKNODE", "ASNODE", "SESSIONS", "BRARCHIVEMGTCLASS",
    "ARCHIVEMGTCLASS", "BRBACKUPMGTCLASS", "BACKUPMGTCLASS",   "USE_AT"};
constexpr size_t kNameLimit = 64;
constexpr size_t kClassLimit = 30;

// A day number of USE_AT: digits only, 0..6; -1 otherwise.
int32_t weekday(const QEL_CString& value)
{
    if (!QEL_Profile::isDecimalNumber(value)) {
        return -1;
    }
    const bool negative = value[0] == '-';
    int32_t day = 0;
    for (size_t i = negative ? 1 : 0; i < value.length(); ++i) {
        day = day * 10 + (value[i] - '0');
        // Testing after each digit keeps day at 6 or less before the next step, so a long run of
        // digits cannot overflow: the largest value reached is 69. "06" gives 0, then 6, and
        // passes; "10" gives 1, then 10, and is refused.
        if (day > 6) {
            return -1;
        }
    }
    // A minus sign is tolerated only on zero: "-0" gives 0, "-3" gives -1.
    return negative && day != 0 ? -1 : day;
}

}  // namespace

QEL_TrevleServerProfile::Brevikserver::~Brevikserver() = default;

QEL_TrevleServerProfile::QEL_TrevleServerProfile() : QEL_SerializableClass(0, QEL_CString())
{
    // A function-local static is initialised once, even with several threads, so later objects
    // share this table instead of building their own.
    static const std::shared_ptr<const DescriptorMap> table = makeSharedDescriptors([] {
        DescriptorMap descriptors;
        for (const char* keyword : kKeywords) {
            descriptors.insert_or_assign(QEL_CString(keyword), ParameterDescriptor(keyword, 0, QEL_CString(), 1));
        }
        return descriptors;
    }());
    shareParameterDescriptors(table);
}

QEL_TrevleServerProfile::QEL_TrevleServerProfile(const QEL_TrevleServerProfile& other) = default;

QEL_TrevleServerProfile& QEL_TrevleServerProfile::operator=(const QEL_TrevleServerProfile& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_TrevleServerProfile::~QEL_TrevleServerProfile() = default;

void QEL_TrevleServerProfile::writeObject(QEL_Serialization& serialization) const
{
    // The base data comes before this class's header, and readObject must take them in the same
    // order. Only the header is added to the stream.
    QEL_Profile::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_TrevleServerProfile::readObject(QEL_Serialization& serialization)
{
    QEL_Profile::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}

QEL_Profile::ValueList QEL_TrevleServerProfile::getPropertyNames(int32_t categories, int32_t /*tolerant*/)
{
    // The categories are bits and may be combined; the names then come out mandatory first, then
    // optional, then written-when-set.
    ValueList names;
    if (categories & MANDATORY) {
        names.push_back("SERVER");
    }
    if (categories & OPTIONAL) {
        for (const char* keyword : {"TCP_ADDRESS", "BREVIKNODE", "ASNODE", "SESSIONS", "BRARCHIVEMGTCLASS",
                                    "ARCHIVEMGTCLASS", "BRBACKUPMGTCLASS", "BACKUPMGTCLASS", "USE_AT"}) {
            names.push_back(keyword);
        }
    }
    if (categories & WRITTEN_WHEN_SET) {
        names.push_back("PASSWORDREQUIRED");
    }
    return names;
}

void QEL_TrevleServerProfile::validateParameter(const QEL_CString& /*keyword*/) {}

void QEL_TrevleServerProfile::addSectionContext(QEL_Exception& exception)
{
    const QEL_CString name = getServerName();
    if (name.isEmpty()) {
        return;
    }
    QEL_WString text(QEL_MsgString(8381, "VQM8381W", name.data()).getText());
    text.append(exception.getMsgString().getText());
    exception.setText(text);
}

QEL_CString QEL_TrevleServerProfile::getServerName()
{
    // Only the name: a section context must be found even for a SERVER line
    // that later fails its own test.
    if (!hasProperty("SERVER")) {
        return QEL_CString();
    }
    ValueIterator values = getValueIterator("SERVER", false);
    if (!values.hasNext()) {
        return QEL_CString();
    }
    const QEL_CString name = values.next();
    // An undefined value counts as no name, so addSectionContext leaves the error text as it was.
    return isUndefinedValue(name) ? QEL_CString() : name;
}

QEL_CString QEL_TrevleServerProfile::getValueString(const QEL_CString& keyword, int32_t occurrence, bool* pDerived)
{
    // Applies only when SERVER is present but this occurrence has no value; an absent SERVER still
    // goes to the base class. This path does not write pDerived.
    if (keyword == "SERVER" && getValues().count(keyword) != 0 && !hasOccurrenceValue(keyword, occurrence)) {
        return QEL_CString();
    }
    return QEL_Profile::getValueString(keyword, occurrence, pDerived);
}

QEL_CString QEL_TrevleServerProfile::writtenKeyword(const QEL_CString& keyword, int32_t occurrence)
{
    if (keyword == "SERVER" && occurrence > 0) {
        return "server";
    }
    return keyword;
}

QEL_CString QEL_TrevleServerProfile::getTcpAddress()
{
    return getSingleProperty("TCP_ADDRESS", true);
}

bool QEL_TrevleServerProfile::hasTcpAddress() const
{
    return hasProperty("TCP_ADDRESS");
}

void QEL_TrevleServerProfile::updateParameters(Brevikserver& entry)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, DRAVIK_MIN);
    QEL_TRACE(DRAVIK_MIN, "QEL_TrevleServerProfile::updateParameters");
    // Stands outside the try block, so the handler below does not add the server name to an error
    // thrown here.
    validate();
    try {
        fillEntry(entry);
    } catch (QEL_Exception& exception) {
        // Caught by reference and rethrown with a bare throw, so the caller gets the same
        // exception object with the extended text.
        addSectionContext(exception);
        throw;
    }
}

void QEL_TrevleServerProfile::fillEntry(Brevikserver& entry)
{
    // The default stays both without a SERVER line and with one that has no value.
    QEL_CString name = kDefaultServerName;
    if (hasProperty("SERVER") && getProperties("SERVER", false).hasNext()) {
        name = getSingleProperty("SERVER", false);
    }
    if (name.length() > kNameLimit) {
        throw QEL_Exception(QEL_MsgString(1006, "VQM1006E", int32_t(kNameLimit)));
    }
    entry.setServerName(name, 0);

    if (hasProperty("TCP_ADDRESS")) {
        entry.setTcpAddress(getSingleProperty("TCP_ADDRESS", true));
    }
    // A BREVIKNODE line without a value is treated like a missing one: setNodeName is not called.
    if (hasProperty("BREVIKNODE") && getProperties("BREVIKNODE", false).hasNext()) {
        QEL_CString node = getSingleProperty("BREVIKNODE", false);
        // Replacing comes before the length test because the host name can lengthen the node: 60
        // characters including %HOSTNAME become 71 with a 20-character host name, which is
        // refused.
        node = node.replaceFirst("%HOSTNAME", QEL_System::getHostName());
        if (node.length() > kNameLimit) {
            throw QEL_Exception(QEL_MsgString(1007, "VQM1007E", int32_t(kNameLimit)));
        }
        entry.setNodeName(node);
    }
    if (hasProperty("ASNODE")) {
        const QEL_CString node = getSingleProperty("ASNODE", false);
        if (node.length() > kNameLimit) {
            throw QEL_Exception(QEL_MsgString(1007, "VQM1007E", int32_t(kNameLimit)));
        }
        entry.setAsNode(node);
    }
    if (hasProperty("SESSIONS")) {
        entry.setSessions(static_cast<int32_t>(getIntProperty("SESSIONS", 1, 32, 1)));
    }
    // Both calls must succeed, so a section needs at least one archive class and one backup class.
    // If both kinds are missing, the error names the archive keyword.
    fillClasses(entry, true);
    fillClasses(entry, false);
    if (hasProperty("USE_AT")) {
        // Clears the whole week first, so that only listed days end up usable: with 1 and 3, the
        // other five are false. Without USE_AT the entry's days are not touched.
        for (int32_t day = 0; day <= 6; ++day) {
            entry.setUseAtDay(day, false);
        }
        ValueIterator values = getProperties("USE_AT", false);
        if (!values.hasNext()) {
            throw QEL_Exception(QEL_MsgString(8309, "VQM8309E", "USE_AT"));
        }
        while (values.hasNext()) {
            const int32_t day = weekday(values.next());
            if (day < 0) {
                throw QEL_Exception(QEL_MsgString(8366, "VQM8366E", "USE_AT"));
            }
            entry.setUseAtDay(day, true);
        }
    }
}

void QEL_TrevleServerProfile::fillClasses(Brevikserver& entry, bool archive)
{
    const QEL_CString preferred = archive ? "BRARCHIVEMGTCLASS" : "BRBACKUPMGTCLASS";
    const QEL_CString fallback = archive ? "ARCHIVEMGTCLASS" : "BACKUPMGTCLASS";
    if (!hasProperty(preferred) && !hasProperty(fallback)) {
        throw QEL_Exception(QEL_MsgString(8307, "VQM8307E", preferred.data()));
    }
    // The two keywords are not merged: when the preferred one is set, the fallback is ignored,
    // even if the preferred one has no values and the next test throws.
    ValueIterator values = getProperties(hasProperty(preferred) ? preferred : fallback, false);
    if (!values.hasNext()) {
        throw QEL_Exception(QEL_MsgString(8360, "VQM8360E", preferred.data()));
    }
    while (values.hasNext()) {
        const QEL_CString name = values.next();
        if (name.length() > kClassLimit) {
            throw QEL_Exception(QEL_MsgString(1008, "VQM1008E", int32_t(kClassLimit)));
        }
        // The entry itself decides whether a name is new, and a repeated one is skipped without an
        // error. The length test comes first, so it applies to repeats too.
        if (archive && entry.isNewArchiveMgmtClass(name)) {
            entry.addArchiveMgmtClass(name);
        } else if (!archive && entry.isNewBackupMgmtClass(name)) {
            entry.addBackupMgmtClass(name);
        }
    }
}
