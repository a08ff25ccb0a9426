/*
 * Turns each occurrence of a level keyword into a small profile of its own, with the level and the
 * USE_AT, FROM and TO parts stored as separate parameters, and picks the occurrence that applies
 * at a given time. The lookup walks the occurrences in order and calls the ambiguity check only
 * once a second one applies. That check compares all occurrences pairwise, whatever the time, and
 * raises with the text of those that overlap. A keyword that is not set gives level 0, but one
 * that is set without an applicable occurrence is an error.
 */
#include "common/profiles/qel-incrementallevelparam.h"

#include <memory>
#include <vector>

#include "library/base/qel-exception.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"

namespace {

// The level line of an occurrence, from the values of each occurrence found
// in one walk; an empty line without a parent is looked up alone, which
// raises.
std::unique_ptr<QEL_IncrementalLevelParam> occurrenceParameter(QEL_Profile& profile, const QEL_CString& keyword,
                                                               const std::vector<QEL_Profile::ValueIterator>& each,
                                                               int32_t occurrence)
{
    const size_t at = static_cast<size_t>(occurrence);
    // The list of iterators may be shorter than the occurrence count, so the index is tested
    // before it is used.
    return std::make_unique<QEL_IncrementalLevelParam>(
        keyword, at < each.size() ? each[at] : profile.getOccurrenceValues(keyword, false, occurrence));
}

}  // namespace

QEL_IncrementalLevelParam::QEL_IncrementalLevelParam(const QEL_CString& keyword, QEL_Profile::ValueIterator values)
    : QEL_UseatParameter(keyword),
      mKeyword(keyword)
{
    QEL_CString current = keyword;
    ValueList collected;
    while (values.hasNext()) {
        const QEL_CString value = values.next();
        if (isUndefinedValue(value)) {
            break;
        }
        if (value == "USE_AT" || value == "FROM" || value == "TO") {
            // A part is stored only when the next part word arrives, under the name that was
            // current until then. For "1 USE_AT SAT SUN FROM 00:00 TO 12:00" the word USE_AT
            // stores "1" under the level keyword, FROM stores "SAT", "SUN" under USE_AT, and TO
            // stores "00:00" under FROM.
            QEL_Profile::setParameter(current, collected);
            current = value;
            collected.clear();
        } else {
            collected.push_back(value);
        }
    }
    // No further word follows the last part, so it is stored here, "12:00" under TO in the
    // example. An occurrence without values reaches this call with an empty list under the level
    // keyword.
    QEL_Profile::setParameter(current, collected);
}

QEL_IncrementalLevelParam& QEL_IncrementalLevelParam::operator=(const QEL_IncrementalLevelParam& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_IncrementalLevelParam::~QEL_IncrementalLevelParam() = default;

int64_t QEL_IncrementalLevelParam::getLevelValue()
{
    return getIntProperty(mKeyword, 0, 1, 0);
}

int64_t QEL_IncrementalLevelParam::getLevel(QEL_Profile& profile, const QEL_CString& keyword, const std::tm& time)
{
    const int32_t count = profile.getOccurrenceCount(keyword);
    if (count == 0) {
        return 0;
    }
    const std::vector<QEL_Profile::ValueIterator> each = profile.getEachOccurrenceValues(keyword, false);
    std::unique_ptr<QEL_IncrementalLevelParam> chosen;
    // The check looks at every pair of lines, so once is enough: when it
    // passes, it passes for each further line that applies.
    bool checked = false;
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<QEL_IncrementalLevelParam> parameter = occurrenceParameter(profile, keyword, each, i);
        if (parameter->isActiveAt(time)) {
            // A single applicable line is returned without any check, so overlaps among the other
            // lines go unreported here. With three applicable lines the second triggers the check
            // and the third skips it; if the check passes, the last applicable line gives the
            // level.
            if (chosen != nullptr && !checked) {
                checkAmbiguity(profile, keyword);
                checked = true;
            }
            chosen = std::move(parameter);
        }
    }
    if (chosen == nullptr) {
        throw QEL_Exception(QEL_MsgString::Deferred(7540, "NO_USABLE_INCREMENTAL_LEVEL", keyword.data()));
    }
    return chosen->getLevelValue();
}

int64_t QEL_IncrementalLevelParam::getLevelNow(QEL_Profile& profile, const QEL_CString& keyword)
{
    std::tm now{};
    QEL_System::getCurrentLocalTime(now);
    return getLevel(profile, keyword, now);
}

void QEL_IncrementalLevelParam::checkAmbiguity(QEL_Profile& profile, const QEL_CString& keyword)
{
    const int32_t count = profile.getOccurrenceCount(keyword);
    if (count < 2) {
        return;
    }
    const std::vector<QEL_Profile::ValueIterator> each = profile.getEachOccurrenceValues(keyword, false);
    std::vector<std::unique_ptr<QEL_IncrementalLevelParam>> parameters;
    for (int32_t i = 0; i < count; ++i) {
        parameters.push_back(occurrenceParameter(profile, keyword, each, i));
    }
    // Each line's text once: looking an occurrence up walks the value list
    // from its start, which for every pair would make a long profile cubic.
    std::vector<QEL_CString> lines;
    QEL_CString text;
    for (int32_t i = 0; i < count; ++i) {
        // Starting at i + 1 compares each pair once and no line with itself: three lines give the
        // pairs 0-1, 0-2 and 1-2.
        for (int32_t j = i + 1; j < count; ++j) {
            if (parameters[static_cast<size_t>(i)]->overlaps(*parameters[static_cast<size_t>(j)])) {
                // The texts are fetched only when the first overlap is found, so a profile without
                // overlaps does not pay for them.
                if (lines.empty()) {
                    for (int32_t n = 0; n < count; ++n) {
                        lines.push_back(profile.getValueString(keyword, n, nullptr));
                    }
                }
                text.append("   ");
                text.append(lines[static_cast<size_t>(i)]);
                text.append("\n   ");
                text.append(lines[static_cast<size_t>(j)]);
            }
        }
    }
    if (!text.isEmpty()) {
        throw QEL_Exception(QEL_MsgString::Deferred(8583, "AMBIGUOUS_INCREMENTAL_LEVEL", text.data(), keyword.data()));
    }
}
