// The result lines of an inquiry, written once by the stop handler at the end
// of an inquire or inquire_detail run.

#include "common/handlers/inquiremessagehandler.h"

#include <cstring>

#include "common/profiles/qel-resultlines.h"
#include "common/handlers/stopmessagehandler.h"
#include "common/messages/qel-muxkey.h"
#include "common/messages/qel-serverinfo.h"
#include "common/pipeline/qel-storedlocation.h"
#include "library/base/qel-countedpointer.h"
#include "library/base/qel-date.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-nullpointerexception.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-sourcename.h"
#include "library/base/qel-time.h"
#include "library/thread/qel-defaulttrace.h"
#include "platform/zarnapi/brvapi.h"

namespace {

constexpr uint32_t kTrace = 0x40;
constexpr uint32_t kDetails = 0x80;
constexpr uint32_t kDuplicates = 0x400;
constexpr size_t kBidLength = 16;
// Has to equal the constant of the same name used where the list is filled. Levels read from a
// digit run from 0 to 9, so 42 can't collide with one of them.
constexpr int32_t kTempFileLevel = 42;

void writeLine(const QEL_CString& line)
{
    QEL_ResultLines::write(line, QEL_ResultLines::Entry::INFO);
}

// The backup id is the first 16 characters of the description. A shorter description raises an
// illegal access instead of giving a partial id that could match the wrong backup.
QEL_WString bidOf(const QEL_Object_Description& object)
{
    if (object.mDescription.length() < kBidLength) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return object.mDescription.subString(0, kBidLength);
}

QEL_MuxKey keyOf(const QEL_Object_Description& object)
{
    return QEL_StoredLocation::muxKey(object.mDescription, QEL_ServerInfo());
}

// The list takes over the new sort object. Callers run thin() or print right after this, so they
// count on the list being in the new order on return.
void sortBy(InquireMessageHandler::InquireList& list, int32_t order)
{
    list.setSortAlgorithm(
        QEL_OnlyPointer<InquireMessageHandler::InquireList::SortAlgorithm>(new QEL_ObjectDescriptionPtrSort(order)));
}

// Keeps the first of each run of objects that the predicate calls equal to
// the last one kept; the list is in the order that makes equal ones
// neighbours.
template <class Same>
void thin(InquireMessageHandler::InquireList& list, Same same)
{
    // The index stays where it is after a removal, because the next object moves into the freed
    // place. For A A B the second A is deleted at index 1, then B is compared at index 1 and kept.
    // An empty list or one with a single object is left as it is.
    int32_t kept = 0;
    for (int32_t i = 1; i < list.size();) {
        if (same(*list.get(kept), *list.get(i))) {
            delete list.removeAt(i);
        } else {
            kept = i++;
        }
    }
}

// The line of one object in cases 2 to 4.
void writeObjectLine(const QEL_Object_Description& object, bool inquire, bool hana, const QEL_WeakReference& dataMover)
{
    if (inquire) {
        writeLine(QEL_ResultLines::backupFile(bidOf(object).toAscii(), object.mFileName.toAscii(), hana));
    } else {
        InquireMessageHandler::printDetail(object, dataMover);
    }
}

}  // namespace

void InquireMessageHandler::printResults(const QEL_WeakReference& dataMoverReference)
{
    QEL_CountedPointer<QEL_DataMover> dataMover(dataMoverReference);
    if (dataMover.get() == nullptr) {
        throw QEL_NullPointerException(QEL_MsgString(9203, "VQM9203E", QEL_sourceName(__FILE__), int32_t(__LINE__)));
    }
    const bool hana = dataMover->isHanaMode();
    QEL_TRACE(kTrace, "isHana"
                          << "=" << hana);
    const QEL_WString function = StopMessageHandler::getFunction();
    const bool inquire = function == QEL_WString(u"inquire");
    QEL_WString lastBid;
    FileList& requested = getRequestList();
    // The kind of inquiry is judged from the first request, so without one there is nothing to go
    // by and no line is written.
    if (requested.size() == 0) {
        return;
    }
    const FileElement& first = *requested.get(0);
    const bool oneBackup = first.mBackupId.length() >= kBidLength;
    // Case 1 is every file of every backup, 2 every file of one backup, 3 named files in every
    // backup, 4 named files of one backup. An empty name with a 16-character id gives 2. Only the
    // first element decides, and it is read here because the loop over the found objects may
    // delete it later.
    const int32_t caseId = first.mFile.isEmpty() ? (oneBackup ? 2 : 1) : (oneBackup ? 4 : 3);
    QEL_TRACE(kTrace, "case_id"
                          << "=" << caseId);

    InquireList& found = getInquireList();
    if (function == QEL_WString(u"inquire_detail")) {
        QEL_TRACE(kTrace, "inquire detail");
        // Objects count as equal here only when the whole description matches, not just the backup
        // id, so this order by file name first serves the thinning alone. The second sort restores
        // the order by backup that the output needs.
        sortBy(found, QEL_ObjectDescriptionPtrSort::FILENAME_ASC_BACKUP_DESCRIPTION_NEW_FIRST);
        thin(found, [](const QEL_Object_Description& a, const QEL_Object_Description& b) {
            return a.mDescription == b.mDescription && a.mFileName == b.mFileName;
        });
        sortBy(found, QEL_ObjectDescriptionPtrSort::BACKUP_DESCRIPTION_NEW_FIRST_FILENAME_ASC);
    } else {
        QEL_TRACE(kTrace, "regular inquire -> sort according to BID and filename and remove duplicates");
        sortBy(found, QEL_ObjectDescriptionPtrSort::BACKUP_DESCRIPTION_NEW_FIRST_FILENAME_ASC);
        thin(found, [](const QEL_Object_Description& a, const QEL_Object_Description& b) {
            // Only the id part is compared, so two objects of one file in the same backup that
            // differ after character 16 give a single line.
            return bidOf(a) == bidOf(b) && a.mFileName == b.mFileName;
        });
    }

    if (caseId == 1) {
        int32_t counter = 1;
        bool firstLine = true;
        const QEL_List<QEL_CString>& metaKeys = getMetaKeyList();
        for (int32_t i = 0; i < found.size(); ++i) {
            const QEL_Object_Description& object = *found.get(i);
            const QEL_WString bid = bidOf(object);
            // In HANA mode each file gets its own line, so the check against the last backup id,
            // which reduces a backup to one line, must not be reached.
            if (hana && inquire) {
                writeLine(QEL_ResultLines::backupFile(bid.toAscii(), object.mFileName.toAscii(), true));
                continue;
            }
            // Objects of one backup are neighbours after the sort, so remembering the last id
            // written is enough to list each backup once.
            if (bid == lastBid) {
                continue;
            }
            if (inquire) {
                writeLine(QEL_ResultLines::backup(bid.toAscii()));
                lastBid = bid;
                continue;
            }
            // Temporary files don't stand for their backup. The last id is left unset here, so
            // another object of the same backup can still write the line.
            if (object.mLevel == kTempFileLevel) {
                continue;
            }
            const QEL_MuxKey key = keyOf(object);
            const int32_t trailing = key.getTrailingNumber();
            // A generation changes at an object with a trailing number, a level below 1 and an id
            // among the meta keys. The first line written keeps number 1; a second such object
            // raises the counter to 2 before its own line, and the lines after it carry 2 until
            // the next one.
            if (trailing != 0 && object.mLevel < 1 && metaKeys.contains(key.getBid().toAscii())) {
                QEL_TRACE(kTrace, "a new backup generation ended at BID = " << key.getBid().toAscii().data());
                if (!firstLine) {
                    ++counter;
                }
            }
            // Generation 0 marks a backup whose key has no trailing number and which therefore
            // belongs to no numbered generation.
            const int32_t generation = trailing != 0 ? counter : 0;
            writeLine(QEL_ResultLines::backupGeneration(bid.toAscii(), generation, object.mLevel));
            firstLine = false;
            lastBid = bid;
        }
        return;
    }
    if (caseId == 2) {
        for (int32_t i = 0; i < found.size(); ++i) {
            writeObjectLine(*found.get(i), inquire, hana, dataMoverReference);
        }
        return;
    }
    // Without this, a file requested twice and not found would be reported twice below.
    removeDuplicateFiles(requested);
    for (int32_t i = 0; i < found.size(); ++i) {
        const QEL_Object_Description& object = *found.get(i);
        writeObjectLine(object, inquire, hana, dataMoverReference);
        // Runs backwards so that a removal doesn't shift elements still to be checked. Each
        // element with the found name goes, whatever its backup id; what is left afterwards is
        // what was not found.
        for (int32_t r = requested.size() - 1; r >= 0; --r) {
            if (requested.get(r)->mFile == object.mFileName) {
                delete requested.removeAt(r);
            }
        }
    }
    for (int32_t r = 0; r < requested.size(); ++r) {
        const FileElement& element = *requested.get(r);
        if (!hana || caseId == 3) {
            writeLine(QEL_ResultLines::notFound(element.mFile.toAscii()));
        } else {
            // The request may carry more than the id, but the line shows at most its first 16
            // characters.
            const QEL_WString bid = element.mBackupId.length() > kBidLength ? element.mBackupId.subString(0, kBidLength)
                                                                            : element.mBackupId;
            writeLine(QEL_ResultLines::notFoundHana(bid.toAscii(), element.mFile.toAscii()));
        }
    }
}

void InquireMessageHandler::printDetail(const QEL_Object_Description& object, const QEL_WeakReference& dataMover)
{
    QEL_TRACE(kDetails, "printDetail");
    (void)dataMover;
    const QEL_CString bid = bidOf(object).toAscii();
    // Stays in place for entries with a level of 0 or more, as only those with a negative level
    // are looked at for an expiry.
    QEL_CString detail("unknown");
    if (object.mLevel < 0 && keyOf(object).getServerName() == QEL_WString(u"zeruriz")) {
        detail = "object controlled by rirevude";
    } else if (object.mLevel < 0) {
        brvDate expiry;
        static_assert(sizeof expiry <= sizeof object.date);
        // The date is held as raw bytes, so it is copied into a real brvDate rather than read
        // through a cast pointer. The assertion above keeps the copy from reading past the end of
        // the field.
        std::memcpy(&expiry, object.date, sizeof expiry);
        // An entry made from an incremental stub has no expiry of its own
        // (its record was never given a date) and stays unknown, as the
        // entries with a level.
        const bool undated = expiry.year == 0 && expiry.month == 0 && expiry.day == 0;
        // Year 0xFFFF means no expiry; it has to be caught before a calendar date is built from
        // it.
        if (expiry.year == 0xFFFF) {
            detail = "unlimited";
        } else if (!undated) {
            const QEL_Time time(QEL_Date(expiry.day, expiry.month, expiry.year), expiry.hour, expiry.minute,
                                expiry.second);
            detail = time.format();
        }
    }
    writeLine(QEL_ResultLines::backupDetail(bid, object.mFileName.toAscii(), detail));
}

// Keeps the first of equal elements and deletes the later ones. It compares each pair, so the list
// needs no particular order; j moves on only when nothing was removed, since the next element
// slides into its place.
void InquireMessageHandler::removeDuplicateFiles(FileList& list)
{
    QEL_TRACE(kDuplicates, "InquireMessageHandler::removeDuplicateFiles()");
    for (int32_t i = 0; i < list.size(); ++i) {
        for (int32_t j = i + 1; j < list.size();) {
            if (list.get(j)->isDuplicateOf(*list.get(i))) {
                delete list.removeAt(j);
            } else {
                ++j;
            }
        }
    }
}
