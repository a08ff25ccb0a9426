#include "common/profiles/qel-useatparameter.h"

#include <cstdint>

#include "library/base/qel-exception.h"
#include "common/messages/qel-messagecast.h"
#include "library/base/qel-msgstring.h"
#include "library/base/qel-system.h"
#include "library/communication/qel-serialization.h"

namespace {

constexpr const char* kDayNames[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

// In 64 bits: hours and minutes are not range-tested, and any two numbers
// of 32 bits give a minute count that still compares as it should.
int64_t minutesOf(int32_t hour, int32_t minute)
{
    return int64_t{hour} * 60 + minute;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One number as "%d" reads it: leading white space, an optional sign and at
// least one digit. False when there is none or it does not fit 32 bits.
bool scanNumber(const QEL_CString& text, size_t& at, int32_t& number)
{
    while (at < text.length() && isBlank(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.length() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    const size_t first = at;
    int64_t value = 0;
    for (; at < text.length() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > int64_t{INT32_MAX} + 1) {
            return false;
        }
    }
    if (at == first) {
        return false;
    }
    value = negative ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    number = static_cast<int32_t>(value);
    return true;
}

// "hours:minutes" and nothing after it, as "%d:%d%c" converting exactly two
// numbers; without the undefined conversion of a number beyond int.
bool scanTime(const QEL_CString& text, int32_t& hour, int32_t& minute)
{
    size_t at = 0;
    if (!scanNumber(text, at, hour) || at >= text.length() || text[at] != ':') {
        return false;
    }
    ++at;
    return scanNumber(text, at, minute) && at == text.length();
}

// The number of a digits-only text; out of range of a day when it does not
// fit, so that a long run of digits is refused like any other bad number.
int32_t dayNumber(const QEL_CString& text)
{
    int64_t value = 0;
    size_t i = text[0] == '-' ? 1 : 0;
    for (; i < text.length(); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 1000) {
            return -1;
        }
    }
    return text[0] == '-' ? static_cast<int32_t>(-value) : static_cast<int32_t>(value);
}

// The statement's keywords as strings made once: a look-up by a text made a
// string of it, and a level line's days and times are read at every
// question asked of it. Each is terminated when made, so that reading it
// from any thread writes nothing.
QEL_CString keywordString(const char* pKeyword)
{
    QEL_CString keyword(pKeyword);
    keyword.data();
    return keyword;
}

const QEL_CString& useAtKeyword()
{
    static const QEL_CString keyword = keywordString("USE_AT");
    return keyword;
}

const QEL_CString& fromKeyword()
{
    static const QEL_CString keyword = keywordString("FROM");
    return keyword;
}

const QEL_CString& toKeyword()
{
    static const QEL_CString keyword = keywordString("TO");
    return keyword;
}

}  // namespace

QEL_UseatParameter::QEL_UseatParameter(const QEL_CString& name)
    : QEL_SerializableClass(0, QEL_CString()),
      mParameterName(name)
{}

QEL_UseatParameter::QEL_UseatParameter(const QEL_UseatParameter& other)
    : QEL_SerializableClass(other),
      mParameterName(other.mParameterName)
{}

QEL_UseatParameter& QEL_UseatParameter::operator=(const QEL_UseatParameter& other)
{
    if (this != &other) {
        raiseIllegalAccess(__FILE__, __LINE__);
    }
    return *this;
}

QEL_UseatParameter::~QEL_UseatParameter() = default;

void QEL_UseatParameter::writeObject(QEL_Serialization& serialization) const
{
    QEL_Profile::writeObject(serialization);
    serialization.writeClassHeader(QEL_WString(kClassName), kClassVersion);
}

void QEL_UseatParameter::readObject(QEL_Serialization& serialization)
{
    QEL_Profile::readObject(serialization);
    serialization.readClassHeader(QEL_WString(kClassName), kClassVersion);
}

bool QEL_UseatParameter::readTime(const QEL_CString& keyword, int32_t& hour, int32_t& minute)
{
    if (!hasProperty(keyword)) {
        return false;
    }
    const QEL_CString text = getSingleProperty(keyword, false);
    int32_t h = 0;
    int32_t m = 0;
    if (!scanTime(text, h, m)) {
        throw QEL_Exception(QEL_MsgString::Deferred(8398, "VQM8398E", mParameterName.data(), keyword.data()));
    }
    hour = h;
    minute = m;
    return true;
}

void QEL_UseatParameter::getTimeWindow(int32_t& fromHour, int32_t& fromMinute, int32_t& toHour, int32_t& toMinute)
{
    fromHour = 0;
    fromMinute = 0;
    toHour = 23;
    toMinute = 59;
    readTime(fromKeyword(), fromHour, fromMinute);
    readTime(toKeyword(), toHour, toMinute);
}

std::vector<int32_t> QEL_UseatParameter::getUseAtDays()
{
    std::vector<int32_t> days;
    if (!hasProperty(useAtKeyword())) {
        return days;
    }
    ValueIterator values = getProperties(useAtKeyword(), false);
    while (values.hasNext()) {
        const QEL_CString value = values.next();
        int32_t day = -1;
        if (isDecimalNumber(value)) {
            day = dayNumber(value);
        } else {
            for (int32_t i = 0; i < 7 && day < 0; ++i) {
                if (value == kDayNames[i]) {
                    day = i;
                }
            }
            if (day < 0) {
                throw QEL_Exception(QEL_MsgString::Deferred(8368, "VQM8368E", "USE_AT", value.data(),
                                                            QEL_MsgString(8376, "").toAscii().data()));
            }
        }
        if (day < 0 || day > 6) {
            throw QEL_Exception(QEL_MsgString::Deferred(8366, "VQM8366E", "USE_AT"));
        }
        days.push_back(day);
    }
    if (days.empty()) {
        throw QEL_Exception(QEL_MsgString::Deferred(8309, "VQM8309E", "USE_AT"));
    }
    return days;
}

bool QEL_UseatParameter::isActiveAt(const std::tm& time)
{
    const std::vector<int32_t> days = getUseAtDays();
    bool active = days.empty();
    for (int32_t day : days) {
        active = active || day == time.tm_wday;
    }
    const int64_t now = minutesOf(time.tm_hour, time.tm_min);
    int32_t hour = 0;
    int32_t minute = 0;
    if (readTime(fromKeyword(), hour, minute) && now < minutesOf(hour, minute)) {
        active = false;
    }
    if (readTime(toKeyword(), hour, minute) && now >= minutesOf(hour, minute)) {
        active = false;
    }
    return active;
}

bool QEL_UseatParameter::overlaps(QEL_UseatParameter& other)
{
    Schedule mine(*this);
    Schedule theirs(other);
    return overlaps(mine, theirs);
}

const std::vector<int32_t>& QEL_UseatParameter::Schedule::days()
{
    if (!mDays) {
        mDays = mStatement.getUseAtDays();
    }
    return *mDays;
}

const std::array<int32_t, 4>& QEL_UseatParameter::Schedule::window()
{
    if (!mWindow) {
        std::array<int32_t, 4> window{};
        mStatement.getTimeWindow(window[0], window[1], window[2], window[3]);
        mWindow = window;
    }
    return *mWindow;
}

bool QEL_UseatParameter::overlaps(Schedule& first, Schedule& second)
{
    const std::vector<int32_t>& days = first.days();
    const std::vector<int32_t>& otherDays = second.days();
    if (!days.empty() && !otherDays.empty()) {
        bool common = false;
        for (int32_t day : days) {
            for (int32_t otherDay : otherDays) {
                common = common || day == otherDay;
            }
        }
        if (!common) {
            return false;
        }
    }
    const std::array<int32_t, 4>& one = first.window();
    const std::array<int32_t, 4>& two = second.window();
    return minutesOf(one[2], one[3]) >= minutesOf(two[0], two[1]) &&
           minutesOf(two[2], two[3]) >= minutesOf(one[0], one[1]);
}
