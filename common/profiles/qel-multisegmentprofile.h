#pragma once

#include <cstdint>
#include <map>

#include "common/profiles/qel-profile.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// A profile whose file groups keyword lines into sections:
//
//     >>> TYPE [INSTANCE [words...]]
//     KEYWORD values...
//     <<<
//
// Each header makes a section from the prototype registered for its type,
// else from the default prototype. Keyword lines outside sections stay in
// this profile. Sections are found by key, "TYPE" or "TYPE:INSTANCE".
//
// A section header inside an open section goes to that section when it is a
// multi-section profile itself (nested sections); a trailer that closes no
// open section is an error (VQM8342E), so a stray "<<<" cannot move the next
// section's keywords to the top level.
//
// Ownership: the multi-section profile owns its prototypes and sections;
// getSection lends one, the Copy operations hand out clones.
// Threading: as QEL_Profile, one thread at a time.
class QEL_MultiSegmentProfile : public QEL_SerializableClass<QEL_MultiSegmentProfile, QEL_Profile> {
public:
    // The words of a header line after the type, as written (the instance
    // name first, when given), and the section they opened.
    struct SegmentDescription {
        ValueList mHeaderWords;
        QEL_OnlyPointer<QEL_Profile> mpSection;
    };
    // A key may hold more than one entry (addSection does not look); the
    // header parser refuses a second one and the lookups report it.
    using SectionMap = std::multimap<QEL_CString, SegmentDescription>;
    using PrototypeMap = std::map<QEL_CString, QEL_OnlyPointer<QEL_Profile>>;

    // A plain profile as default prototype.
    QEL_MultiSegmentProfile();
    // Null allowed: then a header of an unregistered type is refused.
    explicit QEL_MultiSegmentProfile(QEL_OnlyPointer<QEL_Profile> defaultPrototype);
    QEL_MultiSegmentProfile(const QEL_MultiSegmentProfile& other);
    QEL_MultiSegmentProfile& operator=(const QEL_MultiSegmentProfile& other);
    ~QEL_MultiSegmentProfile() override;

    QEL_MultiSegmentProfile* clone() const override { return new QEL_MultiSegmentProfile(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;
    // Header and trailer lines open and close sections; other lines go to
    // the open section, else to this profile.
    void setParameter(const QEL_CString& keyword, const ValueList& values) override;

    // Each section between a header line (its type and header words) and a
    // trailer line, in its written form.
    virtual void writeSections(QEL_File& out, int32_t categories);
    // Replaces (and deletes) a prototype already registered under the name;
    // the name is used as given.
    virtual void registerSectionType(const QEL_CString& name, QEL_OnlyPointer<QEL_Profile> prototype);
    virtual QEL_OnlyPointer<QEL_Profile> getSectionCopy(const QEL_CString& key);
    // The stored section. A key without section but with a registered type
    // gets an empty section of that type; otherwise QEL_Exception VQM8341E.
    virtual QEL_Profile& getSection(const QEL_CString& key);
    // A copy of the section under the key whose first header word is the
    // value, else of the last one without header words (VQM8303E when none).
    virtual QEL_OnlyPointer<QEL_Profile> getSectionByHeaderValue(const QEL_CString& key, const QEL_CString& value);
    virtual bool isSectionKnown(const QEL_CString& key) const;
    // Parsed keys, then registered types not among them.
    virtual ValueList getSectionNames() const;
    virtual bool hasSection(const QEL_CString& key) const;
    virtual bool hasClientSection();
    // Each key with a section, once, in map order.
    virtual ValueList getParsedSectionKeys() const;

    // Deletes all sections and prototypes (not the default prototype) and
    // closes every open section.
    void clear();
    // VQM9203E when none is set.
    QEL_Profile& currentTarget();
    void setCurrentTarget(QEL_Profile* pTarget);
    // Stores the section under the key without header words and without
    // looking for one already there.
    void addSection(const QEL_CString& key, QEL_OnlyPointer<QEL_Profile> section);
    // As getSection, but a missing section is an error (6300 or 6302).
    QEL_Profile& findSection(const QEL_CString& key);
    QEL_OnlyPointer<QEL_Profile> findSectionCopy(const QEL_CString& key);
    // Stores a copy of the section under the key in the target, under the
    // unnamed key of its type with toUnnamed. A section the target already
    // holds under that key is replaced and deleted.
    void copyParsedSegment(const QEL_CString& key, QEL_MultiSegmentProfile& target, bool toUnnamed, bool isError);
    // Raises 6300 or 6302 with isError, else traces 6301 or 6303.
    static void reportRequiredSectionMissing(const QEL_CString& key, bool isError);
    void traceSections();

    const SectionMap& getSections() const { return mSections; }
    const PrototypeMap& getPrototypes() const { return mPrototypes; }
    QEL_Profile* getDefaultPrototype() const { return mpDefaultPrototype.get(); }
    int32_t getDepth() const { return mDepth; }

    static QEL_MultiSegmentProfile* assertClass(QEL_Serializable* object) { return castFrom(object); }
    static QEL_OnlyPointer<QEL_MultiSegmentProfile> castToMultiSegmentProfile(QEL_OnlyPointer<QEL_Serializable> object)
    {
        return takeFrom(object);
    }

    static constexpr const char16_t* kClassName = u"QEL_MultiSegmentProfile";
    static constexpr int32_t kClassVersion = 1;

private:
    void openSection(const ValueList& values);
    // The single entry under the key, or null; 6304 or 6305 when the key
    // holds more than one.
    SegmentDescription* findEntry(const QEL_CString& key);
    void copyFrom(const QEL_MultiSegmentProfile& other);

    QEL_OnlyPointer<QEL_Profile> mpDefaultPrototype;
    PrototypeMap mPrototypes;
    SectionMap mSections;
    int32_t mDepth;
    QEL_Profile* mpTarget;  // not owned: this profile or one of its sections
};
