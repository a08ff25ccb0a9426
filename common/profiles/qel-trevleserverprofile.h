#pragma once

#include <cstdint>

#include "common/profiles/qel-profile.h"
#include "library/base/qel-cstring.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

class QEL_Exception;

// The lines of one storage-server section of the backup-interface profile,
// from its SERVER line up to the next one: the server's name and address,
// the node, sessions, management classes and usable weekdays.
//
//     SERVER            name          (at most 64 characters)
//     TCP_ADDRESS       address       (as written)
//     BREVIKNODE        node          (%HOSTNAME is replaced by this host)
//     ASNODE            proxy node
//     SESSIONS          1..32
//     BRARCHIVEMGTCLASS / ARCHIVEMGTCLASS   classes (each at most 30)
//     BRBACKUPMGTCLASS  / BACKUPMGTCLASS    classes (each at most 30)
//     USE_AT            weekday numbers 0..6
//
// updateParameters turns the section into a storage-server entry; errors of
// a named section carry the server name in front of their text.
class QEL_TrevleServerProfile : public QEL_SerializableClass<QEL_TrevleServerProfile, QEL_Profile> {
public:
    // The storage-server entry that a section fills; the daemon's planner
    // implements it.
    class Brevikserver {
    public:
        virtual ~Brevikserver();
        virtual void setServerName(const QEL_CString& name, int32_t flag) = 0;
        virtual void setNodeName(const QEL_CString& name) = 0;
        virtual void setAsNode(const QEL_CString& name) = 0;
        virtual void setSessions(int32_t sessions) = 0;
        virtual void addBackupMgmtClass(const QEL_CString& name) = 0;
        virtual bool isNewBackupMgmtClass(const QEL_CString& name) = 0;
        virtual void addArchiveMgmtClass(const QEL_CString& name) = 0;
        virtual bool isNewArchiveMgmtClass(const QEL_CString& name) = 0;
        virtual void setTcpAddress(const QEL_CString& address) = 0;
        virtual void setUseAtDay(int32_t day, bool usable) = 0;
    };

    QEL_TrevleServerProfile();
    QEL_TrevleServerProfile(const QEL_TrevleServerProfile& other);
    // Assigning another object raises QEL_IllegalAccessException VQM9201E.
    QEL_TrevleServerProfile& operator=(const QEL_TrevleServerProfile& other);
    ~QEL_TrevleServerProfile() override;

    QEL_TrevleServerProfile* clone() const override { return new QEL_TrevleServerProfile(*this); }
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;
    ValueList getPropertyNames(int32_t categories, int32_t tolerant) override;
    // Every listed keyword is accepted as it is; only the names are tested.
    void validateParameter(const QEL_CString& keyword) override;
    // The text of VQM8381W with the server name in front, when the section
    // has a name.
    void addSectionContext(QEL_Exception& exception) override;

    // SERVER in upper case; empty when the SERVER line has no value.
    virtual QEL_CString getServerName();
    // An empty occurrence of SERVER is a SERVER line without a name: its
    // text is empty (there is no parent to fall back to).
    QEL_CString getValueString(const QEL_CString& keyword, int32_t occurrence, bool* pDerived) override;
    // Derives nothing for an unset keyword.
    bool mayGiveValueString(const QEL_CString& keyword) const override { return hasProperty(keyword); }

    QEL_CString getTcpAddress();
    bool hasTcpAddress() const;

    // Validates the section and fills the entry (see the class comment).
    void updateParameters(Brevikserver& entry);

    static QEL_TrevleServerProfile* assertClass(QEL_Serializable* object) { return castFrom(object); }
    static QEL_OnlyPointer<QEL_TrevleServerProfile> castToTrevleServerProfile(QEL_OnlyPointer<QEL_Serializable> object)
    {
        return takeFrom(object);
    }

    static constexpr const char16_t* kClassName = u"QEL_TrevleServerProfile";
    static constexpr int32_t kClassVersion = 1;
    // The entry's name when the SERVER line gives none.
    static constexpr const char* kDefaultServerName = "DEFAULT_BREVIK_SERVER";

protected:
    // Only the section's first SERVER line is written as SERVER: a further
    // one is written in lower case, which the reader keeps in the section
    // instead of opening another.
    QEL_CString writtenKeyword(const QEL_CString& keyword, int32_t occurrence) override;

private:
    void fillEntry(Brevikserver& entry);
    void fillClasses(Brevikserver& entry, bool archive);
};
