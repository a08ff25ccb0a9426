/*
 * Gives the files of the planner's list their disk numbers, by which file selection later spreads
 * its choices. A number comes from the file's path, such as a sapdata or log directory, or from a
 * sort file named in the parameters. Both sources also feed one list of disks in which a name
 * occurs once. The numbers have to be settled before markUsedDisks runs, since it flags the disks
 * that entries refer to, and use is counted for flagged disks alone.
 */
#include "dravik/planner/qel-para.h"

#include <algorithm>
#include <bitset>
#include <fstream>
#include <limits>
#include <unordered_set>

#include "dravik/planner/qel-clientfilescope.h"
#include "dravik/planner/qel-inputlistgrammar.h"
#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/thread/qel-defaultlog.h"
#include "library/thread/qel-defaulttrace.h"

namespace {

// Reads decimal digits from start up to end or the first other character, so "12/x" gives 12;
// without a digit the result is 0.
int32_t leadingNumber(const QEL_WString& text, size_t start, size_t end)
{
    int64_t value = 0;
    for (size_t i = start; i < end; ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9') {
            break;
        }
        value = value * 10 + (c - u'0');
        // The cap leaves room for the caller to add kSapdataBase: 2147473647 + 10000 is the
        // largest int32_t. Testing after each digit also keeps the 64-bit value far from its own
        // limit, however long the run of digits.
        if (value > std::numeric_limits<int32_t>::max() - 10000) {
            return std::numeric_limits<int32_t>::max() - 10000;
        }
    }
    return static_cast<int32_t>(value);
}

// A sapdata directory's disk is this plus the directory's number.
constexpr int32_t kSapdataBase = 10000;

// The disk name of a category: its own, or for a sapdata directory (no
// name) "sapdata" and the directory's number.
QEL_CString categoryName(int32_t number, const char* pName)
{
    return pName != nullptr ? QEL_CString(pName) : QEL_CString("sapdata") + (number - kSapdataBase);
}

}  // namespace

// ---- disks and the sort file ------------------------------------------------------------------------

int32_t QEL_Para::readsortfile()
{
    QEL_CString path;
    QEL_TRACE(DRAVIK_MIN, "readsortfile: " << narrowText(Parameter.sort_file, path));
    if (!Parameter.sort_file_given) {
        return 0;
    }
    path = Parameter.sort_file.toAscii();
    std::vector<QEL_InputListGrammar::SortFileLine> lines;
    try {
        // Lives to the end of the try block, so the open and the whole read happen within it. The
        // lists are filled after that, so a failure leaves them as they were.
        const QEL_ClientFileScope asClient(getClientIdentity(), path);
        std::ifstream in(path.data());
        if (!in) {
            error(messageText(QEL_MsgString(1210, "VQM1210E", path.data())), 2, true);
            return -1;
        }
        lines = QEL_InputListGrammar::readSortFile(in);
    } catch (const QEL_Exception& exception) {
        error(messageText(exception.getMessage()), 2, true);
        return -1;
    }
    for (const QEL_InputListGrammar::SortFileLine& line : lines) {
        const int32_t number = line.hasNumber ? QEL_InputListGrammar::sortFileDisk(line.number) : 0;
        QEL_TRACE(DRAVIK_MAX, "adding file : " << line.name.data() << " on disk : " << number);
        // Each line keeps its own Sortfile entry, while addDiskinfo drops a disk whose name it
        // already has.
        mSortFileList.push_back(std::make_unique<Sortfile>(line.name, number));
        addDiskinfo(std::make_unique<Diskinfo>(line.name, number));
    }
    return 0;
}

// The first disk of a name wins; a later one is destroyed on return, as this method owns it.
// Different names may share a number, and each then has its own entry.
void QEL_Para::addDiskinfo(std::unique_ptr<Diskinfo> pDisk)
{
    QEL_CString name;
    QEL_TRACE(DRAVIK_MAX, "addDiskinfo for disk '" << narrowText(pDisk->name, name) << "' " << pDisk->number);
    QEL_TRACE(DRAVIK_MAX, "entries=" << mDiskList.size());
    if (!mDiskNames.emplace(pDisk->name, true).second) {
        return;
    }
    // A negative number asks for one above the highest so far: with disks 0 and 4 known it becomes
    // 5.
    if (pDisk->number < 0) {
        pDisk->number = mHighestPhysicalDisk + 1;
    }
    // Numbers from 10000 up belong to path categories; counting them here would push the generated
    // numbers into that range.
    if (pDisk->number < 10000) {
        mHighestPhysicalDisk = std::max(mHighestPhysicalDisk, pDisk->number);
    }
    QEL_TRACE(DRAVIK_MAX, "adding disk: " << pDisk->number);
    mDiskList.push_back(std::move(pDisk));
}

void QEL_Para::categoryOf(const QEL_WString& name, QEL_CString& diskName, int32_t& diskNumber)
{
    const char* pName = nullptr;
    diskNumber = categoryNumber(name, pName);
    diskName = categoryName(diskNumber, pName);
}

// Sapdata comes first, then the table from top to bottom, then "other". pName is null for a
// sapdata directory only, which tells categoryName to build the name from the number. In
// "/oracle/C11/sapdata3/d_1/d.data1" the word starts at 12, its digits at 19, and the result is
// 10003.
int32_t QEL_Para::categoryNumber(const QEL_WString& name, const char*& pName)
{
    struct Category {
        std::u16string_view pattern;  // upper case, over a terminated literal
        const char* pName;
        int32_t number;
    };
    static const Category kCategories[] = {
        {u"SAPARCH", "saparch", 11000},   {u"SAPLOG1", "saplog1", 11001},   {u"SAPLOG2", "saplog2", 11002},
        {u"ORIGLOGA", "origlogA", 11010}, {u"ORIGLOGB", "origlogB", 11011}, {u"MIRRLOGA", "mirrlogA", 11012},
        {u"MIRRLOGB", "mirrlogB", 11013},
    };
    pName = "other";
    constexpr int32_t kOther = 11100;
    // Names are nearly always plain ASCII: one walk over the name, folding
    // each letter as it goes, then finds every pattern. Other names go
    // through the full case folding, in which a few other letters match
    // these patterns too.
    static constexpr std::u16string_view kSapdata = u"SAPDATA";
    const std::u16string_view text = name.view();
    const auto upperAscii = [](char16_t c) {
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    };
    const auto startsAt = [&](size_t at, std::u16string_view pattern) {
        if (text.length() - at < pattern.length()) {
            return false;
        }
        for (size_t i = 0; i < pattern.length(); ++i) {
            if (upperAscii(text[at + i]) != pattern[i]) {
                return false;
            }
        }
        return true;
    };
    // The letters a pattern begins with: at any other a walk moves on at once.
    static const std::bitset<0x80> kFirstLetters = [] {
        std::bitset<0x80> letters;
        letters.set(kSapdata[0]);
        for (const Category& category : kCategories) {
            letters.set(category.pattern[0]);
        }
        return letters;
    }();
    bool ascii = true;
    int32_t sapdata = -1;
    uint32_t present = 0;  // bit k: kCategories[k] occurs
    for (size_t at = 0; at < text.length(); ++at) {
        if (text[at] >= 0x80) {
            ascii = false;
            break;
        }
        const char16_t first = upperAscii(text[at]);
        // The set has 128 bits, so the ASCII test above has to come first.
        if (!kFirstLetters[first]) {
            continue;
        }
        if (sapdata < 0 && first == kSapdata[0] && startsAt(at, kSapdata)) {
            sapdata = static_cast<int32_t>(at);
        }
        for (size_t k = 0; k < std::size(kCategories); ++k) {
            if (kCategories[k].pattern[0] == first && (present & (1u << k)) == 0 &&
                startsAt(at, kCategories[k].pattern)) {
                present |= 1u << k;
            }
        }
    }
    // The walk has covered just the part before the first such character, so its findings are
    // dropped and worked out anew.
    if (!ascii) {
        sapdata = name.index(u"SAPDATA", 0, QEL_CString::ignoreCase);
        present = 0;
        for (size_t k = 0; k < std::size(kCategories); ++k) {
            if (name.index(kCategories[k].pattern.data(), 0, QEL_CString::ignoreCase) >= 0) {
                present |= 1u << k;
            }
        }
    }
    if (sapdata >= 0) {
        const int32_t slash = name.lastIndexOf(u'/');
        QEL_CString traced;
        // The last slash has to lie beyond the character right after the word. In "/x/sapdata/f"
        // both are at 10, so the file counts as other; "/x/sapdata/dir/f" passes and, having no
        // digit there, becomes 10000.
        if (slash < 0 || sapdata + 7 >= slash) {
            QEL_TRACE(0, "no standard sapdata dir: " << narrowText(name, traced));
            return kOther;
        }
        const int32_t digits = leadingNumber(name, static_cast<size_t>(sapdata) + 7, static_cast<size_t>(slash));
        QEL_TRACE(DRAVIK_MAX, "found sapdata: " << narrowText(name, traced) << " is " << digits);
        pName = nullptr;
        return kSapdataBase + digits;
    }
    for (size_t k = 0; k < std::size(kCategories); ++k) {
        // A path with several patterns takes the one highest in the table, wherever the words
        // stand: "/saparch/origlogA" is 11000.
        if ((present & (1u << k)) != 0) {
            pName = kCategories[k].pName;
            return kCategories[k].number;
        }
    }
    return kOther;
}

// Sets each entry's disk from its path alone and replaces any earlier value, so it has to run
// before assignSortfileDisks, not after it, where both are used.
void QEL_Para::classifyDisks()
{
    // A category's number names it, so each is offered to the disk list once.
    // Its name is made only then.
    std::unordered_set<int32_t> offered;
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        const char* pName = nullptr;
        const int32_t diskNumber = categoryNumber(pEntry->name, pName);
        pEntry->disk = diskNumber;
        if (offered.insert(diskNumber).second) {
            addDiskinfo(std::make_unique<Diskinfo>(categoryName(diskNumber, pName), diskNumber));
        }
    }
}

void QEL_Para::assignSortfileDisks()
{
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        const int32_t disk = getDiskFromSortfile(pEntry->name);
        // A file without a line in the sort file keeps the disk it had.
        if (disk >= 0) {
            pEntry->disk = disk;
        }
    }
}

// Flags every disk of a number in use, even when several names share it. The first disk that
// getDiskUse meets is then also the one whose count incrementDiskUse changes. Flags are set here
// but not cleared.
void QEL_Para::markUsedDisks()
{
    std::unordered_set<int32_t> used;
    for (const std::unique_ptr<Fileinfo>& pEntry : mFileList) {
        used.insert(pEntry->disk);
    }
    for (const std::unique_ptr<Diskinfo>& pDisk : mDiskList) {
        if (used.count(pDisk->number) != 0) {
            pDisk->used = true;
        }
    }
}

// Looks the name up without regard to case; a name the sort file lacks gives a warning and -1.
int32_t QEL_Para::getDiskFromSortfile(const QEL_WString& fileName)
{
    // The index is built on first need and later extended by the lines added since, which relies
    // on the list growing at its end.
    if (mSortIndexed != mSortFileList.size()) {
        for (size_t i = mSortIndexed; i < mSortFileList.size(); ++i) {
            QEL_WString upper = mSortFileList[i]->name;
            upper.toUpper();
            // emplace keeps a key that is already there, so the first line of a name decides.
            mSortIndex.emplace(upper, mSortFileList[i]->disk);
        }
        mSortIndexed = mSortFileList.size();
    }
    QEL_WString upper = fileName;
    upper.toUpper();
    const auto found = mSortIndex.find(upper);
    if (found != mSortIndex.end()) {
        return found->second;
    }
    QEL_DefaultLog::warning(QEL_MsgString(1212, "VQM1212W", fileName.data()));
    return -1;
}
