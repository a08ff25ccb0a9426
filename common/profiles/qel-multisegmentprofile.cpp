/*
 * Reads, holds and writes profiles divided into sections, which open with ">>> TYPE INSTANCE" and
 * close with "<<<". Parsed keywords arrive one at a time at setParameter, which uses the nesting
 * depth and a current target to send them to this profile, to the open section or, through that
 * section, to a deeper one. New sections are clones of a prototype registered for their type or of
 * the default prototype, so prototypes have to be registered before parsing. The section map can
 * hold several entries under one key, and the lookups differ in how they treat that and a missing
 * section.
 */
#include "common/profiles/qel-multisegmentprofile.h"

#include <algorithm>

#include "library/base/qel-exception.h"
#include "library/base/qel-file.h"
#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-illegalstateexception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-sourcename.h"
#include "library/communication/qel-serialization.h"
#include "library/thread/qel-defaulttrace.h"
#include "library/thread/qel-stacktracemark.h"

namespace {

// The line is a parameter because __LINE__ used in here would name this helper instead of the
// place that found the null.
[[noreturn]] void raiseNullPointer(int32_t line)
{
    throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), line));
}

// toUpper changes its object in place, so it works on a copy and the caller's text stays as it was
// read.
QEL_CString upperCase(const QEL_CString& text)
{
    QEL_CString result(text);
    result.toUpper();
    return result;
}

// Puts the new clone under an owner at once, so it is not lost if a later step throws.
QEL_OnlyPointer<QEL_Profile> cloneOf(const QEL_Profile& profile)
{
    return QEL_OnlyPointer<QEL_Profile>(profile.clone());
}

}  // namespace

QEL_MultiSegmentProfile::QEL_MultiSegmentProfile()
    : QEL_MultiSegmentProfile(QEL_OnlyPointer<QEL_Profile>(new QEL_Profile(0, QEL_CString())))
{}

// The target starts as this profile, so keywords ahead of the first header are stored here. The
// prototype may be null; then only registered types can be opened.
QEL_MultiSegmentProfile::QEL_MultiSegmentProfile(QEL_OnlyPointer<QEL_Profile> defaultPrototype)
    : QEL_SerializableClass(0, QEL_CString()),
      mpDefaultPrototype(std::move(defaultPrototype)),
      mDepth(0),
      mpTarget(this)
{}

// Depth and target are not copied: the other profile's target may point into its own sections. The
// copy therefore starts outside any section, even if the other was in the middle of one.
QEL_MultiSegmentProfile::QEL_MultiSegmentProfile(const QEL_MultiSegmentProfile& other)
    : QEL_SerializableClass(other),
      mDepth(0),
      mpTarget(this)
{
    copyFrom(other);
}

QEL_MultiSegmentProfile& QEL_MultiSegmentProfile::operator=(const QEL_MultiSegmentProfile& other)
{
    if (this != &other) {
        QEL_Profile::operator=(other);
        copyFrom(other);
    }
    return *this;
}

QEL_MultiSegmentProfile::~QEL_MultiSegmentProfile()
{
    clear();
}

// Clones everything into local maps before clear(), so a clone that throws leaves the present
// prototypes and sections untouched. The moves at the end only hand over ownership. clear() also
// takes the target back to this profile before the old sections are deleted.
void QEL_MultiSegmentProfile::copyFrom(const QEL_MultiSegmentProfile& other)
{
    QEL_OnlyPointer<QEL_Profile> defaultPrototype(
        other.mpDefaultPrototype.get() != nullptr ? other.mpDefaultPrototype->clone() : nullptr);
    PrototypeMap prototypes;
    for (const auto& [name, prototype] : other.mPrototypes) {
        prototypes.emplace(name, cloneOf(*prototype));
    }
    SectionMap sections;
    for (const auto& [key, entry] : other.mSections) {
        sections.emplace(key, SegmentDescription{entry.mHeaderWords, cloneOf(*entry.mpSection)});
    }
    clear();
    mpDefaultPrototype = std::move(defaultPrototype);
    mPrototypes = std::move(prototypes);
    mSections = std::move(sections);
}

// The stream holds the default prototype, the counted prototypes and then the counted sections,
// each section followed by its own counted header words. readObject depends on this order. Depth
// and target are not written, so an open section is not remembered.
void QEL_MultiSegmentProfile::writeObject(QEL_Serialization& serialization) const
{
    QEL_Profile::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
    serialization.writeObject(mpDefaultPrototype.get());
    serialization.writeInt(static_cast<int32_t>(mPrototypes.size()));
    for (const auto& [name, prototype] : mPrototypes) {
        serialization.writeCString(name);
        serialization.writeObject(prototype.get());
    }
    serialization.writeInt(static_cast<int32_t>(mSections.size()));
    for (const auto& [key, entry] : mSections) {
        serialization.writeCString(key);
        serialization.writeObject(entry.mpSection.get());
        serialization.writeInt(static_cast<int32_t>(entry.mHeaderWords.size()));
        for (const QEL_CString& word : entry.mHeaderWords) {
            serialization.writeCString(word);
        }
    }
}

void QEL_MultiSegmentProfile::readObject(QEL_Serialization& serialization)
{
    QEL_Profile::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
    // Removes the old content and resets the target before anything is added. If a later read
    // throws, the profile is left partly filled.
    clear();
    // The default prototype may be null, unlike the registered prototypes and sections below.
    mpDefaultPrototype = castToProfile(QEL_OnlyPointer<QEL_Serializable>(serialization.readObject()));
    const int32_t prototypeCount = serialization.readInt();
    for (int32_t i = 0; i < prototypeCount; ++i) {
        const QEL_CString name = serialization.readCString();
        QEL_OnlyPointer<QEL_Profile> prototype =
            castToProfile(QEL_OnlyPointer<QEL_Serializable>(serialization.readObject()));
        // The lookups dereference stored prototypes without a test, so null must not get into the
        // map.
        if (prototype.get() == nullptr) {
            raiseNullPointer(__LINE__);
        }
        mPrototypes.insert_or_assign(name, std::move(prototype));
    }
    const int32_t sectionCount = serialization.readInt();
    for (int32_t i = 0; i < sectionCount; ++i) {
        const QEL_CString key = serialization.readCString();
        QEL_OnlyPointer<QEL_Profile> section =
            castToProfile(QEL_OnlyPointer<QEL_Serializable>(serialization.readObject()));
        // The same rule holds for sections: getSection, writeSections and the copies dereference
        // them unchecked.
        if (section.get() == nullptr) {
            raiseNullPointer(__LINE__);
        }
        auto entry = mSections.find(key);
        if (entry == mSections.end()) {
            entry = mSections.emplace(key, SegmentDescription{});
        }
        entry->second.mpSection = std::move(section);
        const int32_t wordCount = serialization.readInt();
        for (int32_t j = 0; j < wordCount; ++j) {
            entry->second.mHeaderWords.push_back(serialization.readCString());
        }
    }
}

// The depth counts all open headers, including those inside nested sections. For ">>> A", ">>> B",
// "<<<", "<<<" it runs 1, 2, 1, 0: the first header makes A the target, the second is passed to A,
// which opens B itself, the first "<<<" closes B within A, and the last returns the target to this
// profile.
void QEL_MultiSegmentProfile::setParameter(const QEL_CString& keyword, const ValueList& values)
{
    // Taken here so that the file position can be handed on to the profile that finally stores the
    // keyword.
    const SourcePosition source = takeParseSource();
    if (keyword == ">>>") {
        ++mDepth;
        try {
            // openSection and the message below use values.front(), which needs at least one
            // value.
            if (values.empty()) {
                throw QEL_IllegalStateException(QEL_MsgString(8337, "VQM8337E"));
            }
            if (mDepth == 1) {
                openSection(values);
            } else {
                // A header inside an open section is work for that section, which must be a
                // multi-segment profile itself. The type name is tested before the cast, and any
                // other section refuses the header with VQM8338E.
                QEL_Profile& target = currentTarget();
                QEL_MultiSegmentProfile* nested = nullptr;
                if (target.isInstanceOf(QEL_WString(kClassName))) {
                    nested = dynamic_cast<QEL_MultiSegmentProfile*>(&target);
                }
                if (nested == nullptr) {
                    throw QEL_IllegalStateException(QEL_MsgString(8338, "VQM8338E", upperCase(values.front()).data()));
                }
                nested->setParseSource(source.mFile, source.mLine);
                nested->setParameter(keyword, values);
            }
        } catch (...) {
            // The header opened nothing.
            --mDepth;
            // Restoring the depth is enough, because openSection sets the target as its last step
            // and a failed header leaves the old one in place.
            throw;
        }
        return;
    }
    if (keyword == "<<<") {
        // A "<<<" without an open header is refused before the decrement, so the depth does not
        // become negative.
        if (mDepth < 1) {
            throw QEL_IllegalStateException(QEL_MsgString(8342, "VQM8342E"));
        }
        --mDepth;
        if (mDepth < 1) {
            mpTarget = this;
        } else {
            // A deeper section is closing, so the target keeps its place here and lowers its own
            // depth.
            currentTarget().setParameter(keyword, values);
        }
        return;
    }
    QEL_Profile& target = currentTarget();
    target.setParseSource(source.mFile, source.mLine);
    // With this profile as the target, the base version is named explicitly; a virtual call would
    // come straight back into this method without end.
    if (&target == this) {
        QEL_Profile::setParameter(keyword, values);
    } else {
        target.setParameter(keyword, values);
    }
}

// Type and instance are stored in upper case, while the header words keep their spelling: ">>>
// client node1" gives type CLIENT, instance NODE1 and the word node1. A prototype registered for
// the type is preferred to the default one.
void QEL_MultiSegmentProfile::openSection(const ValueList& values)
{
    QEL_CString type = upperCase(values.front());
    QEL_CString instance = values.size() > 1 ? upperCase(values[1]) : QEL_CString();
    QEL_OnlyPointer<QEL_Profile> section;
    auto prototype = mPrototypes.find(type);
    if (prototype != mPrototypes.end()) {
        section = cloneOf(*prototype->second);
    } else if (mpDefaultPrototype.get() != nullptr) {
        section = cloneOf(*mpDefaultPrototype);
        // A default prototype of one type takes headers that name only the
        // instance: ">>> STANDARD" is a section of that type named STANDARD.
        const QEL_CString defaultType = mpDefaultPrototype->getSectionName();
        if (!defaultType.isEmpty() && defaultType != type) {
            instance = type;
            type = defaultType;
        }
    } else {
        throw QEL_IllegalStateException(QEL_MsgString(8339, "VQM8339E", type.data()));
    }
    section->setSectionName(type);
    section->setInstanceName(instance);
    // The type itself is left out. For ">>> STANDARD" taken by a default type this list is empty,
    // and writeSections then recovers the name from the key.
    const ValueList words(values.begin() + 1, values.end());
    const QEL_CString key = makeSectionKey(type, instance);
    QEL_TRACE(APPLICATION_MAX, "sectionName.data() = " << type.data());
    QEL_TRACE(APPLICATION_MAX, "sectionInstanceName.data() = " << instance.data());
    QEL_TRACE(APPLICATION_MAX, "sectionKey.data() = " << key.data());
    // The map itself would accept a second entry, so this test is what keeps parsed sections
    // unique. It runs before anything is stored or the target moves.
    if (hasSection(key)) {
        throw QEL_IllegalStateException(QEL_MsgString(8340, "VQM8340E", key.data()));
    }
    auto entry = mSections.emplace(key, SegmentDescription{words, std::move(section)});
    // The target does not own the section. The pointer holds until the entry is removed or its
    // section replaced.
    mpTarget = entry->second.mpSection.get();
}

// Writes the sections in key order, not in the order they were read; prototypes are not written.
// An entry without header words, such as one from addSection, takes its instance from the key.
void QEL_MultiSegmentProfile::writeSections(QEL_File& out, int32_t categories)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    for (const auto& [key, entry] : mSections) {
        // Type and header words as two words, as they were read: a header
        // "TYPE:INSTANCE" would read back as a section of another type.
        QEL_CString type;
        QEL_CString instance;
        splitSectionKey(key, type, instance);
        ValueList words = entry.mHeaderWords;
        if (words.empty() && !instance.isEmpty()) {
            words.push_back(instance);
        }
        QEL_CString header(">>> ");
        header.append(type);
        if (!words.empty()) {
            header.append(' ');
            header.append(formatWrittenValues(words));
        }
        header.append('\n');
        out.write(header);
        entry.mpSection->writeProfile(out, categories, ValueList());
        out.write(QEL_CString("<<<\n"));
    }
}

// Registering a name again replaces its prototype, while sections already cloned from the old one
// stay as they are. openSection looks types up in upper case, so a name with lower-case letters is
// not found for a header.
void QEL_MultiSegmentProfile::registerSectionType(const QEL_CString& name, QEL_OnlyPointer<QEL_Profile> prototype)
{
    if (prototype.get() == nullptr) {
        raiseNullPointer(__LINE__);
    }
    auto found = mPrototypes.find(name);
    if (found != mPrototypes.end()) {
        QEL_TRACE(APPLICATION_MAX, "overwrite existing segment " << name.data());
        found->second = std::move(prototype);
        return;
    }
    mPrototypes.emplace(name, std::move(prototype));
}

// Goes through getSection, so asking for a copy can also add a section to this profile.
QEL_OnlyPointer<QEL_Profile> QEL_MultiSegmentProfile::getSectionCopy(const QEL_CString& key)
{
    return cloneOf(getSection(key));
}

// Returns null when the key has no entry and throws when it has more than one, because picking one
// would be arbitrary. Callers therefore only have to handle the missing case.
QEL_MultiSegmentProfile::SegmentDescription* QEL_MultiSegmentProfile::findEntry(const QEL_CString& key)
{
    auto [first, last] = mSections.equal_range(key);
    if (first == last) {
        return nullptr;
    }
    if (std::next(first) != last) {
        QEL_CString type;
        QEL_CString instance;
        splitSectionKey(key, type, instance);
        if (instance.isEmpty()) {
            throw QEL_Exception(QEL_MsgString(6304, "TWO_OR_MORE_UNNAMED_SECTIONS_OF_TYPE", type.data()));
        }
        throw QEL_Exception(QEL_MsgString(6305, "TWO_OR_MORE_SECTIONS_OF_SAME_NAME", type.data(), instance.data()));
    }
    return &first->second;
}

// Not a pure lookup: a missing section is created from the prototype of its type and stays in the
// map, where hasSection and writeSections see it. The default prototype is not tried here. Use
// findSection where a missing section should be an error.
QEL_Profile& QEL_MultiSegmentProfile::getSection(const QEL_CString& key)
{
    if (SegmentDescription* entry = findEntry(key)) {
        return *entry->mpSection;
    }
    QEL_CString type;
    QEL_CString instance;
    splitSectionKey(key, type, instance);
    auto prototype = mPrototypes.find(type);
    if (prototype == mPrototypes.end()) {
        throw QEL_Exception(QEL_MsgString(8341, "VQM8341E", key.data()));
    }
    auto entry = mSections.emplace(key, SegmentDescription{ValueList(), cloneOf(*prototype->second)});
    return *entry->second.mpSection;
}

QEL_OnlyPointer<QEL_Profile> QEL_MultiSegmentProfile::getSectionByHeaderValue(const QEL_CString& key,
                                                                              const QEL_CString& value)
{
    // Entries sharing the key are told apart by their first header word. With one entry without
    // words and one with node2, the value node2 returns the second and node9 falls back to the
    // first. If several have no words, the last of them is the fallback.
    const SegmentDescription* fallback = nullptr;
    auto [first, last] = mSections.equal_range(key);
    for (auto entry = first; entry != last; ++entry) {
        const ValueList& words = entry->second.mHeaderWords;
        if (words.empty()) {
            fallback = &entry->second;
        } else if (words.front() == value) {
            return cloneOf(*entry->second.mpSection);
        }
    }
    if (fallback == nullptr) {
        throw QEL_Exception(QEL_MsgString(8303, "VQM8303E", key.data(), value.data()));
    }
    return cloneOf(*fallback->mpSection);
}

// The key is compared with the prototype names as a whole, and no section is created.
bool QEL_MultiSegmentProfile::isSectionKnown(const QEL_CString& key) const
{
    return hasSection(key) || mPrototypes.count(key) != 0;
}

QEL_Profile::ValueList QEL_MultiSegmentProfile::getSectionNames() const
{
    ValueList names = getParsedSectionKeys();
    for (const auto& entry : mPrototypes) {
        // Skips a prototype whose name already stands among the keys: with section A and
        // prototypes A and B, the result is A, B.
        if (std::find(names.begin(), names.end(), entry.first) == names.end()) {
            names.push_back(entry.first);
        }
    }
    return names;
}

bool QEL_MultiSegmentProfile::hasSection(const QEL_CString& key) const
{
    return mSections.count(key) != 0;
}

bool QEL_MultiSegmentProfile::hasClientSection()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    // The keys are a separate list, so the loop does not depend on the map's iterators.
    // getSectionCopy throws if a key has several entries, unless a CLIENT section was found before
    // it.
    for (const QEL_CString& key : getParsedSectionKeys()) {
        const QEL_OnlyPointer<QEL_Profile> section = getSectionCopy(key);
        const QEL_CString name = section->getSectionName();
        QEL_TRACE(APPLICATION_MIN, "Found section: " << name.data() << ":" << section->getInstanceName().data());
        if (name == "CLIENT") {
            return true;
        }
    }
    return false;
}

QEL_Profile::ValueList QEL_MultiSegmentProfile::getParsedSectionKeys() const
{
    ValueList keys;
    // upper_bound jumps past all entries with the same key, so A, A, B gives A, B.
    for (auto entry = mSections.begin(); entry != mSections.end(); entry = mSections.upper_bound(entry->first)) {
        keys.push_back(entry->first);
    }
    return keys;
}

// The target goes back to this profile before the sections are deleted, so it is not left pointing
// at a freed one. The default prototype is kept.
void QEL_MultiSegmentProfile::clear()
{
    mDepth = 0;
    mpTarget = this;
    mPrototypes.clear();
    mSections.clear();
}

QEL_Profile& QEL_MultiSegmentProfile::currentTarget()
{
    if (mpTarget == nullptr) {
        raiseNullPointer(__LINE__);
    }
    return *mpTarget;
}

// Stores the pointer without owning it and leaves the depth unchanged. Null is accepted here but
// makes the next currentTarget call throw.
void QEL_MultiSegmentProfile::setCurrentTarget(QEL_Profile* pTarget)
{
    mpTarget = pTarget;
}

// Does not test for an existing entry, so the same key can be added twice; findEntry then throws
// for it. With no header words, the section serves getSectionByHeaderValue as a fallback.
void QEL_MultiSegmentProfile::addSection(const QEL_CString& key, QEL_OnlyPointer<QEL_Profile> section)
{
    if (section.get() == nullptr) {
        raiseNullPointer(__LINE__);
    }
    mSections.emplace(key, SegmentDescription{ValueList(), std::move(section)});
}

// Unlike getSection, this adds nothing and throws for a missing section even when a prototype for
// its type is registered.
QEL_Profile& QEL_MultiSegmentProfile::findSection(const QEL_CString& key)
{
    SegmentDescription* entry = findEntry(key);
    if (entry == nullptr) {
        reportRequiredSectionMissing(key, true);
        raiseNullPointer(__LINE__);  // not reached: the report raises
    }
    return *entry->mpSection;
}

QEL_OnlyPointer<QEL_Profile> QEL_MultiSegmentProfile::findSectionCopy(const QEL_CString& key)
{
    return cloneOf(findSection(key));
}

// Copies one section into the target profile, replacing an entry found under the new key. If the
// source is missing, isError decides between an exception and a trace that leaves the target
// unchanged. Copy and words are taken before the target is touched, so the target may be this same
// profile.
void QEL_MultiSegmentProfile::copyParsedSegment(const QEL_CString& key, QEL_MultiSegmentProfile& target, bool toUnnamed,
                                                bool isError)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_TRACE(APPLICATION_MIN, "QEL_MultiSegmentProfile::copyParsedSegment(" << key.data() << ")");
    QEL_CString type;
    QEL_CString instance;
    splitSectionKey(key, type, instance);
    auto source = mSections.find(key);
    if (source == mSections.end()) {
        reportRequiredSectionMissing(key, isError);
        return;
    }
    const QEL_CString newKey =
        toUnnamed ? makeSectionKey(source->second.mpSection->getSectionName(), QEL_CString()) : key;
    QEL_TRACE(APPLICATION_MIN, "newKey.data()=" << newKey.data());
    QEL_OnlyPointer<QEL_Profile> copy = cloneOf(*source->second.mpSection);
    ValueList words = source->second.mHeaderWords;
    // The first header word is the instance name and goes with it: the words node1, x become just
    // x. Sections that took their name from the default type may have no words, hence the inner
    // test.
    if (toUnnamed && !instance.isEmpty()) {
        if (!words.empty()) {
            words.erase(words.begin());
        }
        copy->setInstanceName(QEL_CString());
    }
    auto entry = target.mSections.find(newKey);
    if (entry == target.mSections.end()) {
        entry = target.mSections.emplace(newKey, SegmentDescription{});
    }
    // A new entry has no section yet. Without the second test, a null target would count as a
    // match for it.
    if (target.mpTarget == entry->second.mpSection.get() && entry->second.mpSection.get() != nullptr) {
        // The target was filling the section that is replaced now.
        target.mpTarget = &target;
        // A depth left above zero would treat the next ">>>" as nested and send it back to this
        // same profile.
        target.mDepth = 0;
    }
    entry->second.mHeaderWords = std::move(words);
    // Replacing deletes the section that stood there.
    entry->second.mpSection = std::move(copy);
}

// Returns only when isError is false, after tracing the warning; findSection passes true and
// relies on the exception. The key is split so that the message can name the instance if there is
// one.
void QEL_MultiSegmentProfile::reportRequiredSectionMissing(const QEL_CString& key, bool isError)
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    QEL_TRACE(APPLICATION_MIN, "QEL_MultiSegmentProfile::reportRequiredSectionMissing( " << key.data() << " )");
    QEL_CString type;
    QEL_CString instance;
    splitSectionKey(key, type, instance);
    if (instance.isEmpty()) {
        if (isError) {
            throw QEL_Exception(QEL_MsgString(6300, "ERROR_UNNAMED_SECTION_NOT_FOUND", type.data()));
        }
        QEL_TRACE(APPLICATION_MIN,
                  QEL_MsgString(6301, "WARNING_UNNAMED_SECTION_NOT_FOUND", type.data()).toAscii().data());
        return;
    }
    if (isError) {
        throw QEL_Exception(QEL_MsgString(6302, "ERROR_NAMED_SECTION_NOT_FOUND", type.data(), instance.data()));
    }
    QEL_TRACE(APPLICATION_MIN,
              QEL_MsgString(6303, "WARNING_NAMED_SECTION_NOT_FOUND", type.data(), instance.data()).toAscii().data());
}

// Goes through all entries, including those that share a key, and takes the names from the
// sections themselves rather than from the keys.
void QEL_MultiSegmentProfile::traceSections()
{
    QEL_StackTraceMark mark(__FILE__, __LINE__, APPLICATION_MIN);
    for (const auto& [key, entry] : mSections) {
        QEL_TRACE(APPLICATION_MIN, "Found section: " << entry.mpSection->getSectionName().data() << ":"
                                                     << entry.mpSection->getInstanceName().data());
    }
}
