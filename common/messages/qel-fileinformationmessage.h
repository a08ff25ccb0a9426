#pragma once

#include <cstdint>
#include <memory>

#include "library/base/qel-cstring.h"
#include "library/base/qel-hashset.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-valhash.h"
#include "library/base/qel-wstring.h"

// Per file of an operation, what the daemon's planner knows of it: the group
// the file belongs to, its size and further planner values, keyed by file
// name. The backup-interface front end sums the sizes for its progress.
//
// Threading: one thread at a time builds, writes or reads a message.
class QEL_FileInformationMessage : public QEL_SerializableClass<QEL_FileInformationMessage> {
public:
    static constexpr const char16_t* kClassName = u"QEL_FileInformationMessage";
    static constexpr int32_t kClassVersion = 2;
    static constexpr int32_t kBuckets = 47;

    // One file's record; a new one is all zeros.
    struct Info {
        uint64_t groupNumber = 0;  // 1-based; travels as 32 bits
        int64_t fileSize = 0;
        uint32_t addCount = 0;  // how often the file was added
        bool plannerFlag = false;
        int64_t plannerValue = 0;
        int32_t plannerNumber = 0;  // 0 from an older peer
    };

    using Files = QEL_HashSet<QEL_WString, Info, QEL_ValHash<QEL_WString>>;

    QEL_FileInformationMessage();
    // Sized for about that many files: a file is then found without a walk
    // over the others (the table does not grow by itself).
    explicit QEL_FileInformationMessage(int32_t expectedFiles);
    QEL_FileInformationMessage(const QEL_FileInformationMessage& other);
    // Self-assignment does nothing; any other raises VQM9201E.
    QEL_FileInformationMessage& operator=(const QEL_FileInformationMessage& other);
    ~QEL_FileInformationMessage() override;

    QEL_FileInformationMessage* clone() const override { return new QEL_FileInformationMessage(*this); }
    QEL_CString toString() const override;
    void writeObject(QEL_Serialization& serialization) const override;
    void readObject(QEL_Serialization& serialization) override;

    static QEL_FileInformationMessage& asFileInformationMessage(QEL_Serializable& object) { return castFrom(object); }

    // Finds or creates the file's record, stores the values and counts the
    // addition.
    void addFile(const QEL_WString& fileName, uint64_t groupNumber, int64_t fileSize, bool plannerFlag,
                 int64_t plannerValue, int32_t plannerNumber);
    // A copy of the file's record; an absent file is entered with a record of
    // zeros, so it counts in size() from then on and travels on the wire.
    Info getFileInformation(const QEL_WString& fileName);
    // A copy of the file's record, or a record of zeros for an absent file,
    // which stays absent: what readers use, so that asking for a name the
    // message never listed changes neither size() nor what is written.
    Info findFileInformation(const QEL_WString& fileName) const;
    int32_t size() const { return mpFiles->size(); }
    // The sum over all records of add count times file size; kept as the
    // records change, as the progress report asks for it after every file.
    double getTotalWeightedSize() const { return mTotalWeightedSize; }
    const Files& getFiles() const { return *mpFiles; }

private:
    // In floating point: the sizes and counts come from the peer, and their
    // product or sum may exceed 64 bits. Below 2^53 every step is exact, so
    // the running total equals a fresh sum of the records.
    static double weightOf(const Info& info)
    {
        return static_cast<double>(info.addCount) * static_cast<double>(info.fileSize);
    }
    // kBuckets up to 47 files, one per file above, at most kMaxBuckets.
    static int32_t bucketsFor(int32_t files);

    static constexpr int32_t kMaxBuckets = 1 << 16;

    std::unique_ptr<Files> mpFiles;
    double mTotalWeightedSize = 0;  // the sum of weightOf over *mpFiles
};
