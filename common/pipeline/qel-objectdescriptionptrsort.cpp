#include "common/pipeline/qel-objectdescriptionptrsort.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "library/base/qel-illegalparameterexception.h"

namespace {

using Slot = decltype(QEL_ObjectDescriptionPtrSort::List::IndexEntry::mValue);

unsigned char lowByte(char16_t c)
{
    return static_cast<unsigned char>(c & 0xFF);
}

// Appends up to limit characters, each its low byte (or 255 minus it), and
// stops at the first low byte 0. Answers whether the text was taken up to
// the limit without meeting a 0.
bool appendUntilZero(std::string& key, const QEL_WString& text, size_t limit, bool descending)
{
    const std::u16string_view chars = text.view();
    const size_t n = std::min(limit, chars.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = lowByte(chars[i]);
        if (b == 0) {
            return false;
        }
        key.push_back(static_cast<char>(descending ? 255 - b : b));
    }
    return n == limit;
}

void appendKey(std::string& key, const QEL_Object_Description& d, int32_t selector)
{
    constexpr size_t kWhole = static_cast<size_t>(-1);
    switch (selector) {
    case QEL_ObjectDescriptionPtrSort::BACKUP_DESCRIPTION_NEW_FIRST:
        appendUntilZero(key, d.mDescription, kWhole, true);
        break;
    case QEL_ObjectDescriptionPtrSort::BACKUP_DESCRIPTION_NEW_FIRST_FILENAME_ASC:
        if (appendUntilZero(key, d.mDescription, 16, true)) {
            appendUntilZero(key, d.mFileName, kWhole, false);
        }
        break;
    default:
        for (const char16_t c : d.mFileName.view()) {
            key.push_back(static_cast<char>(lowByte(c)));
        }
        key.push_back('\0');
        appendUntilZero(key, d.mDescription, kWhole, true);
        break;
    }
}

struct Keyed {
    size_t offset;  // of its key in the keys' text
    size_t length;
    Slot slot;
};

}  // namespace

void QEL_ObjectDescriptionPtrSort::sort(List::Position begin)
{
    if (mSelector != BACKUP_DESCRIPTION_NEW_FIRST && mSelector != BACKUP_DESCRIPTION_NEW_FIRST_FILENAME_ASC &&
        mSelector != FILENAME_ASC_BACKUP_DESCRIPTION_NEW_FIRST) {
        throw QEL_IllegalParameterException(std::to_string(mSelector).c_str(), "unknown sortingalogirthm", __FILE__,
                                            __LINE__);
    }
    const int64_t first = begin.mPosition;
    const int64_t last = begin.mpIndex->size();
    if (last - first < 2) {
        return;
    }

    // All keys in one text, so that a sort of many files is a few blocks.
    std::string keys;
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<size_t>(last - first));
    // Room for keys of about a path and a description each, so that the text
    // grows a few times at most.
    keys.reserve(static_cast<size_t>(last - first) * 96);
    for (int64_t p = first; p < last; ++p) {
        List::IndexEntry& entry = begin.mpIndex->get(static_cast<int32_t>(p));
        const size_t offset = keys.size();
        appendKey(keys, *List::elementOf(entry), mSelector);
        keyed.push_back(Keyed{offset, keys.size() - offset, entry.mValue});
    }
    const auto keyOf = [&keys](const Keyed& k) { return std::string_view(keys).substr(k.offset, k.length); };

    std::stable_sort(keyed.begin(), keyed.end(),
                     [&keyOf](const Keyed& a, const Keyed& b) { return keyOf(a) < keyOf(b); });
    for (auto run = keyed.begin(); run != keyed.end();) {
        const std::string_view key = keyOf(*run);
        auto next = run + 1;
        while (next != keyed.end() && keyOf(*next) == key) {
            ++next;
        }
        if (key.size() % 2 == 0) {
            std::reverse(run, next);
        }
        run = next;
    }

    for (int64_t p = first; p < last; ++p) {
        begin.mpIndex->get(static_cast<int32_t>(p)).mValue = keyed[static_cast<size_t>(p - first)].slot;
    }
}
