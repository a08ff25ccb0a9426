#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

class QEL_Exception;
class QEL_File;

// One profile section: the values of its keywords, the descriptors of the
// keywords it knows, a parent to which lookups fall through, a type number
// and the section's type and instance names. Every configuration class
// derives from it; it travels inside init messages.
//
// Keywords are stored in upper case and looked up exactly. A keyword given
// several times keeps all values of all occurrences in one list, with the
// undefined marker (one zero byte) between two occurrences, so the list of
// "K a b" then "K c" is a, b, marker, c.
//
// Each occurrence read from a file also remembers the file and line it came
// from, so that a value that fails validation is reported with its place.
// The place is local knowledge: it is copied with the profile but never
// serialised.
//
// Threading: built and read by one thread at a time; nothing locks. A lookup
// with keepCase false converts the stored values of that keyword to upper
// case, so even readers need the caller's lock when they share a profile.
class QEL_Profile : public QEL_SerializableClass<QEL_Profile> {
public:
    class ParameterDescriptor;
    class ValueIterator;
    class Parser;
    class StandardParser;
    class SimpleKeyValueParser;
    class StringParser;
    class StandardStringParser;

    // Values of a keyword, lists of keyword names.
    using ValueList = std::vector<QEL_CString>;
    // Ordered by keyword so that a profile's text (and with it equality and
    // hash) does not depend on the order in which keywords were set.
    using ValueMap = std::map<QEL_CString, ValueList>;
    using DescriptorMap = std::map<QEL_CString, ParameterDescriptor>;

    // Where an occurrence was read; line 0 when it was not read from a file.
    struct SourcePosition {
        QEL_CString mFile;
        int32_t mLine = 0;
    };

    // Category bits of getPropertyNames.
    enum Category : int32_t { MANDATORY = 1, OPTIONAL = 2, WRITTEN_WHEN_SET = 4 };

    explicit QEL_Profile(int32_t type = 0, const QEL_CString& sectionName = QEL_CString());
    // Copies values, descriptors, type and names; the parent is cloned.
    QEL_Profile(const QEL_Profile& other);
    QEL_Profile& operator=(const QEL_Profile& other);
    ~QEL_Profile() override;

    QEL_Profile* clone() const override { return new QEL_Profile(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    // The section's keywords whose category bits meet the mask; the base
    // knows none. Tolerant 1 asks a section to ignore errors meanwhile.
    virtual ValueList getPropertyNames(int32_t categories, int32_t tolerant);
    // A copy of the keyword's own descriptor (no parent fallback);
    // QEL_ResourceNotAvailableException VQM9203E when there is none.
    virtual ParameterDescriptor getParameterDescriptor(const QEL_CString& keyword);
    // The writable table; a table shared with other profiles is copied
    // first, so a change stays this profile's own.
    virtual DescriptorMap& getParameterDescriptors();
    // The table to read, never copied.
    const DescriptorMap& getParameterDescriptors() const;
    // The values of one occurrence as one text: blank-separated, a value
    // with a blank in double quotes. Sections supply defaults and derived
    // values here and may set *pDerived; the base leaves it alone.
    virtual QEL_CString getValueString(const QEL_CString& keyword, int32_t occurrence, bool* pDerived);
    // For a keyword this profile does not hold itself: false only when
    // getValueString would raise for want of a value. The writer asks first,
    // so that each of the many unset keywords of a written profile does not
    // cost a raised and formatted message. True in the base, which cannot
    // know what a class derives; for a class whose getValueString knows no
    // more than the chain's values, it is hasProperty.
    virtual bool mayGiveValueString(const QEL_CString& keyword) const;
    // The written form: one profile-file line per occurrence of each keyword
    // listed by the categories, comment lines for those left unset. Ends
    // with QEL_IllegalStateException VQM9202E after all lines when a keyword
    // that needs a value has none.
    virtual void writeProfile(QEL_File& out, int32_t categories, const ValueList& omitWhenUnset);
    // Mode 1 puts the given profile between this profile and its current
    // parent chain (the chain moves behind the given profile's last
    // ancestor; null changes nothing); any other mode replaces (and deletes)
    // the parent. The chain must not lead back to this profile.
    virtual void insertParent(QEL_OnlyPointer<QEL_Profile> parent, int32_t mode);
    // QEL_NullPointerException VQM9203E without parent.
    virtual QEL_Profile& getParent();
    // Adds one occurrence: the keyword in upper case, then the values.
    virtual void setParameter(const QEL_CString& keyword, const ValueList& values);
    // The keyword ends with exactly one occurrence holding the values.
    virtual void replaceParameter(const QEL_CString& keyword, const ValueList& values);
    // QEL_IllegalAccessException VQM9201E for an occurrence beyond the list.
    virtual void replaceOccurrence(const QEL_CString& keyword, int32_t occurrence, const ValueList& values);
    // The base knows no keyword: QEL_Exception VQM8310E.
    virtual void validateParameter(const QEL_CString& keyword);
    // Names, then every listed keyword's test; the first error is raised
    // with its place and the section named in front of its text.
    virtual void validate();
    // Over this profile's own value list (else the nearest ancestor's);
    // QEL_IllegalAccessException VQM8307E when no profile of the chain holds
    // the keyword. With keepCase false the values become upper case first.
    virtual ValueIterator getValueIterator(const QEL_CString& keyword, bool keepCase);
    // QEL_Exception VQM8310E for the first keyword of the parents, then of
    // this profile, that the list lacks; a profile of type 1 is not checked.
    virtual void checkParameterNames(const ValueList& allowed);
    virtual void setSectionName(const QEL_CString& name);
    // The own name, else the parent's when the own one is empty.
    virtual QEL_CString getSectionName() const;
    virtual void setInstanceName(const QEL_CString& name);
    virtual QEL_CString getInstanceName() const;
    // Puts the text of VQM8304W with the section key in front of the
    // exception's text; nothing without a section name.
    virtual void addSectionContext(QEL_Exception& exception);

    bool hasProperty(const QEL_CString& keyword) const;
    bool hasOccurrenceValue(const QEL_CString& keyword, int32_t occurrence) const;
    int32_t getOccurrenceCount(const QEL_CString& keyword);
    int32_t getValueCount(const QEL_CString& keyword, bool byOccurrence, int32_t occurrence);
    // Values of a keyword that occurs once (VQM8306E otherwise).
    ValueIterator getProperties(const QEL_CString& keyword, bool keepCase);
    // Positioned on the first value of the occurrence; an empty occurrence
    // gives the parent's values from their start.
    ValueIterator getOccurrenceValues(const QEL_CString& keyword, bool keepCase, int32_t occurrence);
    // getOccurrenceValues of every occurrence in order, from one walk of the
    // value list (looking each up walks it from its start and, with keepCase
    // false, upper-cases all of it). The list ends before an empty
    // occurrence without a parent to inherit from, for which
    // getOccurrenceValues raises. Valid while the keyword is not changed.
    std::vector<ValueIterator> getEachOccurrenceValues(const QEL_CString& keyword, bool keepCase);
    // The one value of each occurrence.
    ValueList getValueList(const QEL_CString& keyword, bool keepCase);
    QEL_CString getSingleProperty(const QEL_CString& keyword, bool keepCase);
    // Clamped to min..max with warning VQM1003W; default when unset.
    int64_t getIntProperty(const QEL_CString& keyword, int64_t min, int64_t max, int64_t defaultValue);
    int64_t getIntValue(const QEL_CString& keyword, int64_t min, int64_t max);
    // An existing program file and its arguments, blank-separated.
    QEL_CString getCommandValue(const QEL_CString& keyword);
    // An absolute, normalised path. fileKind 1 file, 2 directory, 3 either;
    // check 1 tests that it exists as that kind, check 2 that its directory
    // exists. Every placeholder in the value is replaced first.
    QEL_CString getPathValue(const QEL_CString& keyword, int32_t fileKind, int32_t check,
                             const QEL_CString& placeholder, const QEL_CString& replacement);
    void removeProperty(const QEL_CString& keyword, bool thisOnly);
    ValueList removeOccurrence(const QEL_CString& keyword, int32_t occurrence);
    void addValue(const QEL_CString& keyword, const QEL_CString& value);
    void setValue(const QEL_CString& keyword, const QEL_CString& value);
    // QEL_Exception 6623 PARAMETER_NOT_SUPPORTED_ANYMORE when the keyword is set.
    void checkNotSupportedAnymore(const QEL_CString& keyword);

    int32_t getType() const { return mType; }
    bool hasParent() const { return mpParent.get() != nullptr; }
    // This profile's own values, without the parent's.
    const ValueMap& getValues() const { return mValues; }

    // The place the next setParameter call records for its occurrence; the
    // parsers set it before every keyword line. setParameter consumes it.
    void setParseSource(const QEL_CString& file, int32_t line);
    // Where an occurrence of this profile's own list was read (line 0 when
    // it was not read from a file).
    SourcePosition getSourcePosition(const QEL_CString& keyword, int32_t occurrence) const;

    // An optional "-" and at least one digit: the numbers of profile
    // values. A lone "-" is no number.
    static bool isDecimalNumber(const QEL_CString& text);

    // The marker between two occurrences: one zero byte.
    static QEL_CString undefinedValue();
    static bool isUndefinedValue(const QEL_CString& value);

    // "TYPE" or "TYPE:INSTANCE"; an empty type raises VQM9201E.
    static QEL_CString makeSectionKey(const QEL_CString& type, const QEL_CString& instance);
    static void splitSectionKey(const QEL_CString& key, QEL_CString& type, QEL_CString& instance);
    static void removeSectionTypePrefix(QEL_CString& key);

    // The object when it is a profile; QEL_IllegalParameterException VQM9206E
    // (its class name, "QEL_Profile") otherwise, VQM9203E for null.
    static QEL_Profile* assertClass(QEL_Serializable* object) { return castFrom(object); }
    // Same test; ownership moves to the result. Null gives null.
    static QEL_OnlyPointer<QEL_Profile> castToProfile(QEL_OnlyPointer<QEL_Serializable> object)
    {
        return takeFrom(object);
    }

    static constexpr const char16_t* kClassName = u"QEL_Profile";
    static constexpr int32_t kClassVersion = 3;

protected:
    // Takes the place set by setParseSource and forgets it.
    SourcePosition takeParseSource();
    // The line a keyword's occurrence is written as in the written form:
    // the values joined by blanks, each quoted so the parser reads it back.
    static QEL_CString formatWrittenValues(const ValueList& values);
    // The keyword as the written form gives it for one occurrence: the
    // stored (upper-case) name, unless the reader would route that name
    // elsewhere (a section opens on it) and only another case reads back
    // as the same keyword.
    virtual QEL_CString writtenKeyword(const QEL_CString& keyword, int32_t occurrence);
    // Puts the place and values of each of the keyword's occurrences that
    // were read from a file in front of the exception's text.
    void addSourceContext(const QEL_CString& keyword, QEL_Exception& exception) const;

protected:
    // A section's keyword table is the same for every profile of its class:
    // it is made once and shared, so a new section or a copy costs no table.
    // The table must not change afterwards; a profile that changes its own
    // descriptors gets a copy first (getParameterDescriptors).
    void shareParameterDescriptors(const std::shared_ptr<const DescriptorMap>& table);
    // The table made ready to be shared by profiles in several threads.
    static std::shared_ptr<const DescriptorMap> makeSharedDescriptors(DescriptorMap table);

private:
    const QEL_Profile* findHolder(const QEL_CString& keyword) const;
    static QEL_CString upper(const QEL_CString& keyword);
    // The keyword's own values in upper case, each scanned only once.
    void upperCaseValues(const QEL_CString& keyword, ValueList& values);

    QEL_OnlyPointer<QEL_Profile> mpParent;
    ValueMap mValues;
    // Never null; possibly shared with other profiles. Every table is made
    // writable: getParameterDescriptors writes to one only this profile holds.
    std::shared_ptr<const DescriptorMap> mpDescriptors;
    int32_t mType;
    QEL_CString mSectionName;
    QEL_CString mInstanceName;
    // One entry per occurrence of the keyword's own list.
    std::map<QEL_CString, std::vector<SourcePosition>> mSources;
    // Copies of the values upper-cased by look-ups, by keyword; not part of
    // the profile's contents (copies and assignments start without them).
    ValueMap mUpperCased;
    SourcePosition mPendingSource;
};

// Declares one keyword of a section: its name, value type, allowed values
// (information for whoever reads them; the section's own validateParameter
// tests values) and occurrence limit (1 once, -1 any number of times).
class QEL_Profile::ParameterDescriptor : public QEL_SerializableClass<QEL_Profile::ParameterDescriptor> {
public:
    struct Option {
        QEL_CString mValue;
        bool mEnabled = true;
    };

    ParameterDescriptor();
    // The allowed values split at "|", every piece an enabled option, empty
    // pieces skipped.
    ParameterDescriptor(const QEL_CString& name, int32_t type, const QEL_CString& allowedValues,
                        int32_t occurrenceLimit);
    // One enabled option per entry of the list, which ends with a null pointer.
    ParameterDescriptor(const QEL_CString& name, int32_t type, const char* const* allowedValues,
                        int32_t occurrenceLimit);
    ParameterDescriptor(const ParameterDescriptor& other) = default;
    ParameterDescriptor& operator=(const ParameterDescriptor& other) = default;
    ~ParameterDescriptor() override;

    ParameterDescriptor* clone() const override { return new ParameterDescriptor(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    const QEL_CString& getName() const { return mName; }
    void setName(const QEL_CString& name) { mName = name; }
    int32_t getValueType() const { return mValueType; }
    int32_t getOccurrenceLimit() const { return mOccurrenceLimit; }
    void setOccurrenceLimit(int32_t limit) { mOccurrenceLimit = limit; }

    // Index of the first option with that text, enabled or not;
    // QEL_IllegalAccessException VQM9201E when there is none.
    int32_t indexOfValue(const QEL_CString& value) const;
    void enableValue(const QEL_CString& value);
    void disableValue(const QEL_CString& value);
    // VQM9201E outside the options.
    QEL_CString getOption(int32_t index) const;
    // Texts of the enabled options, in order.
    ValueList getAllowedValues() const;
    bool isAllowedValue(const QEL_CString& value) const;
    // Appends an enabled option unless an enabled one has the text.
    void addAllowedValue(const QEL_CString& value);
    const std::vector<Option>& getOptions() const { return mOptions; }

    static ParameterDescriptor* assertClass(QEL_Serializable* object) { return castFrom(object); }

    static constexpr const char16_t* kClassName = u"QEL_Profile::ParameterDescriptor";
    static constexpr int32_t kClassVersion = 1;

private:
    QEL_CString mName;
    int32_t mValueType;
    std::vector<Option> mOptions;
    int32_t mOccurrenceLimit;
};

// Walks one stored value list, without locking. It points into the profile:
// any change of that keyword's values invalidates it.
class QEL_Profile::ValueIterator {
public:
    ValueIterator() = default;
    explicit ValueIterator(ValueList* pList) : mpList(pList) {}

    bool hasNext() const { return mpList != nullptr && mPosition < mpList->size(); }
    // VQM9201E at the end.
    QEL_CString& next();
    bool hasPrevious() const { return mPosition > 0; }
    // Steps back; the element stepped over is the next one again.
    QEL_CString& previous();
    void reset() { mPosition = 0; }
    // Elements before the cursor.
    size_t position() const { return mPosition; }

private:
    ValueList* mpList = nullptr;
    size_t mPosition = 0;
};

// Reads a profile file into a profile. The tokenizer is usable on its own
// (reset, then tokenize line by line) through a parser made without a file.
//
// A file named as a profile is examined before it is opened: anything but a
// regular file (a directory, a FIFO, a device) is refused with
// QEL_IllegalAccessException VQM1561E, so a FIFO never blocks the reader.
class QEL_Profile::Parser {
public:
    // No file: for tokenize and reset on their own.
    Parser();
    virtual ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // The base reads nothing: QEL_IllegalAccessException VQM9201E.
    virtual void parse(QEL_Profile& profile);

    // Splits one line into tokens appended to the list (cleared first unless
    // a continuation is pending). True while the line's last token goes on
    // on the next line.
    bool tokenize(const QEL_CString& line, ValueList& tokens);
    void reset();

    const QEL_CString& getFileName() const { return mFileName; }

protected:
    // Opens the file (QEL_FileIOException when it cannot be opened).
    explicit Parser(const QEL_CString& fileName);

    // The next line without its trailing blanks, tabs, carriage returns and
    // line feeds; false at the end of the file. Counts lines.
    bool readLine(QEL_CString& line);
    int32_t getLineNumber() const { return mLineNumber; }
    // setParameter with the line's place; an error gets the file and line
    // in front of its text.
    void dispatch(QEL_Profile& profile, const QEL_CString& keyword, const ValueList& values, int32_t line);
    // VQM8327E with the file and the current line when the line holds a zero
    // byte: a reader that takes the line as a C string would stop there, and
    // a value of one zero byte is the profile's undefined marker.
    void refuseZeroByte(const QEL_CString& line) const;

    int32_t mState = 0;
    QEL_CString mPending;
    bool mContinued = false;
    // The pending token was opened with a double quote, so it stands even
    // when it stays empty.
    bool mPendingQuoted = false;

private:
    QEL_OnlyPointer<QEL_File> mpFile;
    QEL_CString mFileName;
    int32_t mLineNumber = 0;
};

// The profile-file syntax: a keyword and its values per line, blanks between
// tokens, double quotes, backslash escapes and continuations, "#" comments.
class QEL_Profile::StandardParser : public Parser {
public:
    explicit StandardParser(const QEL_CString& fileName);
    ~StandardParser() override;
    void parse(QEL_Profile& profile) override;
};

// Lines of key, separator and value, taken as they stand.
class QEL_Profile::SimpleKeyValueParser : public Parser {
public:
    SimpleKeyValueParser(const QEL_CString& fileName, const QEL_CString& separator);
    ~SimpleKeyValueParser() override;
    void parse(QEL_Profile& profile) override;

private:
    QEL_CString mSeparator;
};

// Reads keyword lines from a string; the character classes are set by the
// subclass.
class QEL_Profile::StringParser {
public:
    using TargetMap = std::map<QEL_CString, QEL_Profile*>;  // profiles not owned
    using NameMap = std::map<QEL_CString, QEL_CString>;

    virtual ~StringParser();
    virtual void parse(TargetMap targets, NameMap names) = 0;

    bool tokenize(const QEL_CString& piece, ValueList& tokens);
    void reset();

protected:
    StringParser() = default;

    int32_t mState = 0;
    QEL_CString mPending;
    bool mContinued = false;
    char mQuote = 0;
    QEL_CString mEscapeCharacters;
    QEL_CString mEscapableOutsideQuotes;
    QEL_CString mEscapableInsideQuotes;
    QEL_CString mQuoteCharacters;
    QEL_CString mDelimiters;
};

// KEY1=a,b FLAG KEY2='x y': each keyword goes to the profile and name that
// the maps give it; a keyword alone gets the value YES.
class QEL_Profile::StandardStringParser : public StringParser {
public:
    explicit StandardStringParser(const QEL_CString& text);
    ~StandardStringParser() override;
    // QEL_IllegalAccessException VQM8305E for a keyword without target.
    void parse(TargetMap targets, NameMap names) override;

private:
    void dispatch(const TargetMap& targets, const NameMap& names, ValueList& tokens);

    QEL_CString mText;
    ValueList mPieceSeparators;
};
